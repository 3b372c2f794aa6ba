/*
 * Opens local files and settles what they are from the open descriptor, with fstat, instead of
 * asking about the path a second time, so the answer belongs to the very file that was opened.
 * Opening for use and reading a revision follow symbolic links, while the bounded read and the
 * destination probe refuse a link at the end of the path. Failures come back as values, and the
 * descriptor wrapper closes the file on every early return. The same-file check is built on the
 * destination probe and so inherits its refusal of links.
 */
#include "platform/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <span>
#include <fcntl.h>
#include <sys/stat.h>

#include "korvel_vuve/bxcn.hpp"
#include "runtime/catalog.hpp"

namespace platform::file_io {

namespace {

using korvel_base::IoError;
using korvel_base::IoResult;
using korvel_base::UniqueFd;

}  // namespace

IoResult<UniqueFd> open_regular_file(const std::filesystem::path& path) {
    // Not waiting is what keeps opening a named pipe from blocking until a writer comes.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::unexpected(IoError::last_os_error());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::last_os_error());
    // A folder is refused as the system refuses to open one for reading elsewhere.
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(IoError::other(std::string(korvel_vuve::source::not_regular_file_text)));
    // The flag was wanted for the open alone. It is cleared here so that the caller receives a
    // descriptor in ordinary blocking mode, with its other status flags kept.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(IoError::last_os_error());
    return fd;
}

IoResult<FileIdentity> file_identity(int fd) { return korvel_vuve::source::identity_of(fd); }

IoResult<std::string> file_identity_text(const std::filesystem::path& path) {
    auto fd = open_regular_file(path);
    if (!fd) return std::unexpected(std::move(fd.error()));
    auto identity = file_identity(fd->get());
    if (!identity) return std::unexpected(std::move(identity.error()));
    return identity->text();
}

// Unlike open_regular_file, this gives a folder the same text as a device or a pipe, not the
// system's EISDIR. The descriptor stays non-blocking, as it only serves to read the identity and
// is closed on return.
IoResult<std::string> source_revision(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::unexpected(IoError::last_os_error());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::last_os_error());
    if (!S_ISREG(st.st_mode)) return std::unexpected(IoError::other(std::string(korvel_vuve::source::not_regular_file_text)));
    auto identity = file_identity(fd.get());
    if (!identity) return std::unexpected(std::move(identity.error()));
    return identity->revision_text();
}

std::expected<std::vector<std::uint8_t>, std::string> read_bounded(const std::filesystem::path& path,
                                                                   std::uint64_t limit) {
    // Not following a link at the end refuses it; not waiting keeps a named pipe from blocking
    // the open until a writer comes (it is refused below).
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd) {
        // errno is saved first because building the message strings below may overwrite it.
        const int error = errno;
        if (error == ELOOP) return std::unexpected(std::string(korvel_vuve::source::not_regular_file_text));
        return std::unexpected("Cannot open " + path.string() + ": " + IoError::from_errno(error).text());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::last_os_error().text());
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(korvel_vuve::source::not_regular_file_text));
    // One byte more than allowed is asked for, so that a file that is too long can be told from
    // one that just fits. With a limit of 10, up to 11 bytes are wanted: a 10-byte file passes the
    // size check below, while a longer one yields 11 and is refused. The largest limit is left
    // alone, since adding 1 would wrap it to 0.
    const std::uint64_t wanted = limit == UINT64_MAX ? limit : limit + 1;
    const auto max_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, SIZE_MAX));
    auto bytes = korvel_base::read_at_most(fd.get(), max_bytes, static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)));
    if (!bytes) return std::unexpected("Cannot read " + path.string() + ": " + bytes.error().text());
    // The count of bytes actually read decides, not the earlier fstat size, so a file that grew in
    // between is still refused.
    if (bytes->size() > limit) return std::unexpected("File exceeds " + std::to_string(limit) + " byte input limit");
    return std::move(*bytes);
}

DestinationProbe probe_destination(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd) {
        const int error = errno;
        // A missing parent folder also gives ENOENT, so Absent does not promise that a file can be
        // created there.
        if (error == ENOENT) return Absent{};
        // O_NOFOLLOW refuses a link at the end of the path with ELOOP.
        if (error == ELOOP) return IoError::other(std::string(not_regular_destination_text));
        return IoError::from_errno(error);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return IoError::last_os_error();
    if (!S_ISREG(st.st_mode)) return IoError::other(std::string(not_regular_destination_text));
    auto identity = file_identity(fd.get());
    if (!identity) return std::move(identity.error());
    // The descriptor travels with the identity. While the caller holds it, the system cannot free
    // the inode and give its number to another file.
    return Present{std::move(fd), *identity};
}

// Takes over the descriptor. Any recognised kind counts as true.
std::expected<bool, std::string> is_vuve_container(UniqueFd file) {
    auto source = runtime::open_source_file(std::move(file));
    if (!source) return std::unexpected(source.error().fmt());
    auto kind = korvel_vuve::bxcn::detect_container_kind(**source);
    if (kind) return true;
    using korvel_vuve::VuveErrorKind;
    // Only these two kinds mean that the bytes could not be judged. Any other error means they
    // were read and are not a container, which is a plain false.
    if (kind.error().kind == VuveErrorKind::Io || kind.error().kind == VuveErrorKind::SourceChanged)
        return std::unexpected(kind.error().message);
    return false;
}

// Absence, a link at the end and every probe failure all give false, so false does not prove that
// the file was replaced.
bool is_same_file(const std::filesystem::path& path, const FileIdentity& identity) {
    auto probe = probe_destination(path);
    const auto* present = std::get_if<Present>(&probe);
    return present && present->identity == identity;
}

}  // namespace platform::file_io
