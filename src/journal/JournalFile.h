#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace talvoris::journal {

// The journal's file on disk: lines appended with one write() each to a file
// opened for appending, with no buffering of our own, so a crash loses at
// most the line being written. Before a line would take the file past
// RotationSize it moves to "<path>.1" (and .1 to .2, .2 to .3, the oldest is
// dropped), so the journal never grows beyond four files.
class JournalFile
{
public:
    static constexpr qint64 RotationSize = 1024 * 1024;
    static constexpr int KeptOldFiles = 3;

    explicit JournalFile(const QString &path);
    ~JournalFile();
    JournalFile(const JournalFile &) = delete;
    JournalFile &operator=(const JournalFile &) = delete;

    const QString &path() const { return m_path; }

    // Appends `line`, which must end in a newline. Opens the file (creating
    // its folder) when it is not open yet, so a folder that becomes writable
    // later is used from then on. False with errorString() when the line did
    // not reach the file whole.
    bool append(const QByteArray &line);
    QString errorString() const { return m_error; }

    // The n-th older file: "<path>.<n>".
    static QString rotatedPath(const QString &path, int generation);

    // The last `count` lines of the journal at `path`, oldest first, taken
    // from the current file and, where it holds fewer, from the rotated ones.
    struct Tail
    {
        QStringList lines;
        bool found = false; // any of the files exists
        QString error;      // set when a file exists but cannot be read
    };
    static Tail lastLines(const QString &path, int count);

private:
    bool ensureOpen();
    bool rotateBefore(qint64 lineSize);
    void rotate();
    void closeFile();
    bool fail(const QString &what, int error);

    QString m_path;
    int m_fd = -1;
    bool m_lineOpen = false; // the file ends in a line cut short
    QString m_error;
};

} // namespace talvoris::journal
