/*
 * Writes secret files with mode 0600, either replacing atomically or creating exclusively, and
 * turns system errors into CommandFailure; checkWritable runs the same existence test early so a
 * command can refuse before asking for anything.
 */
#include "host/PrivateFile.h"

#include <cerrno>
#include <system_error>

#include "core/common/FileSystem.h"
#include "host/CommandErrors.h"

namespace PrivateFile {

namespace {

CommandFailure exists(const std::string& path) {
    return CommandFailure(path + " already exists. Add --force to replace it.");
}

}  // namespace

void checkWritable(const std::string& path, bool replace) {
    if (!replace && FileSystem::real().exists(path)) throw exists(path);
}

void write(const std::string& path, std::string_view data, bool replace) {
    FileSystem& fs = FileSystem::real();
    if (replace) {
        try {
            fs.writeAtomically(path, data, 0600);
        } catch (const std::system_error& error) {
            throw fileFailure("write", path, error.code());
        }
        return;
    }
    int fd;
    try {
        // Exclusive creation fails with file_exists even if the file appeared after an earlier
        // check, so nothing is overwritten without `replace`.
        fd = fs.createExclusive(path, 0600);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::file_exists) throw exists(path);
        throw fileFailure("write", path, error.code());
    }
    try {
        fs.writeAll(fd, data);
        fs.sync(fd);
    } catch (const std::system_error& error) {
        // A failed write or sync closes and removes the partial file, so no half-written secret
        // remains.
        fs.close(fd);
        fs.remove(path);
        throw fileFailure("write", path, error.code());
    }
    fs.close(fd);
}

}  // namespace PrivateFile
