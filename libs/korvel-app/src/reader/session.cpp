/*
 * Moves a document into a shared, mutex-guarded object, so copies of the session share one
 * document.
 */
#include "korvel_app/reader/session.hpp"

#include <utility>

#include "korvel_content/lib.hpp"

namespace korvel_app::reader {

DocumentSession make_session(Document document) {
    return std::make_shared<korvel_base::PoisonMutex<Document>>(std::move(document));
}

}  // namespace korvel_app::reader
