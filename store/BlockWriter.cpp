/*
 * Room hands out the block's free tail, Commit moves used_ past the filled part, and Flush writes
 * it out.
 */
#include "BlockWriter.h"

#include <cerrno>
#include <unistd.h>

BlockWriter::BlockWriter(int fd)
    : fd_(fd)
    , block_(BlockSize, Qt::Uninitialized) {}

char* BlockWriter::Room(qsizetype bytes) {
    if (BlockSize - used_ < bytes)
        Flush();
    return block_.data() + used_;
}

void BlockWriter::Commit(const char* end) {
    used_ = end - block_.constData();
}

int BlockWriter::Finish() {
    Flush();
    return error_;
}

void BlockWriter::Flush() {
    for (qsizetype done = 0; done < used_ && error_ == 0;) {
        const ssize_t n = ::write(fd_, block_.constData() + done, used_ - done);
        if (n >= 0)
            done += n;
        else if (errno != EINTR)
            error_ = errno;
    }
    // Reset even after an error, so Room still returns space inside the block and callers need no
    // check before Finish.
    used_ = 0;
}
