/*
 * Turns a picture into JPEG bytes, in memory or as a file in the temporary directory, and reads
 * such a file back. The writers wrap an image or an annotated canvas as a CJpegSource, encode all
 * of it in memory and only then touch the disk, so a failed encoding leaves the earlier file as it
 * was. The bytes go under a random name first and are then renamed into place. Encoding, writing
 * and reading report failure by returning false, with a reason in the optional error string.
 */
#include "capture/capturefile.h"

#include "capture/annotation.h"
#include "capture/jpegencoder.h"

#include <QDir>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kCaptureFileName = "quorvant_screen_capture.jpeg";

void SetError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

std::string SystemReason(int err)
{
    return std::strerror(err);
}

// write may take fewer bytes than asked: if it takes 60 of 100, data moves on by 60 and the next
// round asks for the other 40. On failure errno is still the one write set, and the caller reads
// it for its message.
bool WriteAll(int fd, const uint8_t* data, size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(fd, data, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// A new file of a random name in dir, created here and now and readable by the user only.
int CreateExclusive(const std::string& dir, std::string& tempPath)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        // dir is empty or ends in a slash, so the name is appended as it is: "/tmp/" gives
        // "/tmp/.quorvant_screen_capture.jpeg." and twelve random characters.
        std::string name = dir + "." + kCaptureFileName + ".";
        // sizeof counts the closing zero byte too; one less is 62, so the index runs from 0 to 61.
        for (int i = 0; i < 12; ++i)
            name += kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters) - 1)];
        // O_EXCL fails if the name exists in any form, even as a link, so the descriptor belongs
        // to a file made by this very call.
        const int fd =
            ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            tempPath = std::move(name);
            return fd;
        }
        // Only a name already taken is worth another try. Other failures would repeat, so they go
        // back at once with errno as open left it.
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

std::string GetCaptureFilePath()
{
    // Qt reports no directory when the one named does not exist: then there is no path either.
    QString dir = QDir::toNativeSeparators(QDir::tempPath());
    if (dir.isEmpty())
        return {};
    // "/tmp" needs the separator added; the root directory already ends in one.
    if (!dir.endsWith(QDir::separator()))
        dir += QDir::separator();
    return (dir + QLatin1String(kCaptureFileName)).toLocal8Bit().toStdString();
}

namespace {

// The strips are planned from the source's size. Both callers turn an empty picture away before
// they come here.
bool Encode(const CJpegSource& source, CJpegBytes& jpeg, std::string* error)
{
    const int threads = JpegEncoderThreads();
    return EncodeJpegStrips(source, PlanJpegStrips(source.Size()), threads, jpeg, error);
}

// The bytes go to a new file beside path, which then takes path's place.
bool WriteJpegBytes(const CJpegBytes& jpeg, const std::string& path, std::string* error)
{
    // The slash stays in dir: "/tmp/a.jpeg" gives "/tmp/". The temporary file must lie in the same
    // directory, as rename does not work across file systems.
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string tempPath;
    const int fd = CreateExclusive(dir, tempPath);
    if (fd < 0) {
        SetError(error, "Could not save " + path + ": " + SystemReason(errno));
        return false;
    }

    // No fsync: the file is rewritten for every report and read straight back, so it never has
    // to outlive a crash of the system.
    int err = 0;
    for (const auto part : jpeg.Parts()) {
        if (!WriteAll(fd, part.data(), part.size())) {
            // Saved now, because the close below may change errno.
            err = errno;
            break;
        }
    }
    // close runs after a failed write too, and may itself report a late write error. The first
    // failure is the one kept.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    // rename replaces whatever the name denotes, a link included, and never writes through it.
    // The old file goes first: ext4 starts writing a file out when it is renamed over another,
    // which costs more than the whole write.
    if (err == 0) {
        ::unlink(path.c_str());
        if (::rename(tempPath.c_str(), path.c_str()) != 0)
            err = errno;
    }
    // Whichever step failed, the temporary file is removed, so failed saves do not pile up in the
    // directory.
    if (err != 0) {
        ::unlink(tempPath.c_str());
        SetError(error, "Could not save " + path + ": " + SystemReason(err));
        return false;
    }
    return true;
}

bool WriteSource(const CJpegSource& source, const std::string& path, std::string* error)
{
    CJpegBytes jpeg;
    // The encoder's reason is caught here first, so that the path can be put before it.
    std::string reason;
    if (source.Size().isEmpty()) {
        SetError(error, "Could not save " + path + ": There is no picture to save.");
        return false;
    }
    if (!Encode(source, jpeg, &reason)) {
        SetError(error, "Could not save " + path + ": " + reason);
        return false;
    }
    return WriteJpegBytes(jpeg, path, error);
}

// The capture file's path, or why there is none.
bool CapturePath(std::string& path, std::string* error)
{
    path = GetCaptureFilePath();
    if (path.empty())
        SetError(error, "Could not save the capture file: the temporary directory does not exist.");
    return !path.empty();
}

} // namespace

bool EncodeJpeg(const QImage& image, std::vector<uint8_t>& jpeg, std::string* error)
{
    if (image.isNull()) {
        SetError(error, "There is no picture to save.");
        return false;
    }
    CJpegBytes bytes;
    if (!Encode(CJpegImageSource(image), bytes, error))
        return false;
    // Assigned only on success: after a failure the caller's vector still holds what it held
    // before.
    jpeg = bytes.Join();
    return true;
}

bool WriteJpegFile(const QImage& image, const std::string& path, std::string* error)
{
    return WriteSource(CJpegImageSource(image), path, error);
}

bool WriteCaptureFile(const QImage& image, std::string* error)
{
    std::string path;
    return CapturePath(path, error) && WriteJpegFile(image, path, error);
}

bool WriteCaptureFile(const CAnnotation& canvas, std::string* error)
{
    std::string path;
    // Without a path nothing is composed or encoded, and the error set by CapturePath stands.
    return CapturePath(path, error) && WriteSource(CComposedRows(canvas), path, error);
}

bool ReadCaptureFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* error)
{
    bytes.clear();
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; the type check below
    // then turns the pipe away. O_NOFOLLOW refuses a link as the last part of the path, with
    // ELOOP.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        SetError(error,
                 "Could not read " + path + ": " +
                     (err == ELOOP ? std::string("it is a symbolic link") : SystemReason(err)));
        return false;
    }
    struct stat st {};
    std::string reason;
    // Asked of the open descriptor, not of the path, so type and size belong to the very file that
    // is read, even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        reason = SystemReason(errno);
    } else if (!S_ISREG(st.st_mode)) {
        reason = "it is not a regular file";
    } else {
        // The size is fixed here: bytes added later are not read, and a file that shrinks ends in
        // the error below. An empty file skips the loop and succeeds with no bytes.
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                reason = SystemReason(errno);
                break;
            }
            if (got == 0) {
                reason = "the file ended after " + std::to_string(done) + " of " +
                         std::to_string(bytes.size()) + " bytes";
                break;
            }
            done += static_cast<size_t>(got);
        }
    }
    ::close(fd);
    // An empty reason means success. Otherwise the partly filled buffer is cleared, so the caller
    // never gets half a file.
    if (!reason.empty()) {
        bytes.clear();
        SetError(error, "Could not read " + path + ": " + reason);
        return false;
    }
    return true;
}

bool ReadBackCaptureFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* message)
{
    std::string error;
    if (ReadCaptureFile(path, bytes, &error))
        return true;
    // lstat looks at the name itself, so a link whose target is gone is reported as a link, not as
    // a missing file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        SetError(message, path + " not found.");
    else
        SetError(message, error + "\nThe report was not sent.");
    return false;
}
