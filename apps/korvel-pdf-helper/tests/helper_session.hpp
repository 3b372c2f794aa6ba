#pragma once
// tavlix-pdf with our engine as a child process, spoken to through the client codec.

#include <gtest/gtest.h>

#include <stdexcept>

#include "korvel_pdf/protocol.hpp"
#include "korvel_testkit/child.hpp"

namespace pdf_helper_test {

class HelperSession {
public:
    HelperSession() : child_(KORVEL_PDF_HELPER, {KORVEL_PDF_ENGINE}), in_(child_.output_fd()), out_(child_.input_fd()) {}

    korvel_pdf::protocol::Response ask(const korvel_pdf::protocol::Request& request) {
        auto sent = korvel_pdf::protocol::write_request(out_, request);
        if (!sent) throw std::runtime_error("cannot write a request: " + sent.error().message);
        auto got = korvel_pdf::protocol::read_response(in_);
        if (!got || !*got) throw std::runtime_error("no response: " + (got ? "end of output" : got.error().message));
        return std::move(**got);
    }
    // Closes the helper's input: it must end with status 0 and nothing on standard error.
    void finish() {
        child_.close_input();
        EXPECT_EQ(child_.wait(std::chrono::seconds(30)), 0);
        EXPECT_EQ(child_.err(), "");
    }

private:
    korvel_testkit::Child child_;
    korvel_pdf::protocol::FdReader in_;
    korvel_pdf::protocol::FdWriter out_;
};

}  // namespace pdf_helper_test
