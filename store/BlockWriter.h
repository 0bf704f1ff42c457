#pragma once

#include <QByteArray>

// Writes to a file descriptor through a block of fixed size, so that a file of many megabytes
// takes no more memory than the block: a caller asks for room, fills it and commits what it
// filled; a full block goes to the file. Interrupted and short writes are retried; after the first
// error nothing more is written and Finish reports it.
class BlockWriter {
public:
    static constexpr qsizetype BlockSize = 64 * 1024;

    explicit BlockWriter(int fd);

    // Room for at least bytes (at most BlockSize) bytes, valid until the next Commit.
    char* Room(qsizetype bytes);
    // Takes the bytes from the start of the last Room up to end.
    void Commit(const char* end);
    // Writes what the block still holds; 0, or the errno of the first failed write.
    int Finish();

private:
    void Flush();

    int fd_;
    QByteArray block_;
    qsizetype used_ = 0;
    int error_ = 0;
};
