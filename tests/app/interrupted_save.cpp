// Saves the settings file or a timetable and dies exactly where a kill during
// a save leaves something behind: after the new contents are written to the
// temporary, before it is renamed over the old file. The kernel ends the
// process at its first rename (a seccomp filter), so the temporary under the
// name the save gives it stays, every time.
//
//   interrupted_save settings|schedule <file path>

#include "platform/ProfileFile.h"
#include "schedule/ScheduleFile.h"

#include <QString>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

using namespace talvoris::platform;
using namespace talvoris::schedule;

namespace {

#ifndef SECCOMP_RET_KILL_PROCESS
#define SECCOMP_RET_KILL_PROCESS SECCOMP_RET_KILL
#endif

bool dieAtFirstRename()
{
    const unsigned Nr = offsetof(struct seccomp_data, nr);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, Nr),
#ifdef __NR_rename
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 3, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 3, 0),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (!dieAtFirstRename()) {
        std::perror("seccomp");
        return 3;
    }
    if (std::strcmp(argv[1], "settings") == 0)
        ProfileFile::writeText(path, QStringLiteral("Settings"), QStringLiteral("workMode"),
                               QStringLiteral("2"));
    else
        writeScheduleFile(path, ScheduleTable{});
    return 0; // reached only if the save never renamed anything
}
