// The check the session bus's address gets before the bus library is asked:
// a socket that takes the connection and keeps silent is found out within
// the bound, and nothing else is mistaken for it.
#include "control/SessionBus.h"
#include "support/SilentBusSocket.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>

using namespace talvoris::control;

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Also the base of the timing checks: a silent bus must take at least 2000 ms and less than 3500
// ms, any other verdict less than 1000 ms.
constexpr std::chrono::milliseconds Bound{2000};

// The process number keeps two test runs at the same time apart; an abstract name has no temporary
// folder around it to do so.
QString uniqueName(const char *what)
{
    return QStringLiteral("talvoris-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(what);
}

TEST(SessionBusProbe, FindsTheSilentBusWithinTheBoundAndNothingElse)
{
    // Declared before the sockets so that it is destroyed after them.
    QTemporaryDir folder;
    SilentBusSocket silentPath(folder.filePath(QStringLiteral("silent")),
                               SilentBusSocket::Kind::Path);
    SilentBusSocket silentAbstract(uniqueName("silent"), SilentBusSocket::Kind::Abstract);
    SilentBusSocket answering(folder.filePath(QStringLiteral("answering")),
                              SilentBusSocket::Kind::Path, SilentBusSocket::Answer::Greeting);
    // Without this stop, a socket that failed to open would look like a wrong verdict from the
    // probe.
    ASSERT_TRUE(silentPath.listening() && silentAbstract.listening() && answering.listening());
    const QString nowhere = QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("none"));

    struct Row
    {
        const char *what;
        QString address;
        SessionBus::Verdict verdict;
    };
    // An address may list several, split by ';'. The probe passes over one where nothing listens,
    // and an answer from an earlier one settles the verdict without trying the silent one behind
    // it.
    const Row rows[] = {
        {"silent at a path", silentPath.address(), SessionBus::Verdict::Silent},
        {"silent at an abstract name, with a guid",
         silentAbstract.address() + QStringLiteral(",guid=0123456789abcdef0123456789abcdef"),
         SessionBus::Verdict::Silent},
        {"nothing at the first address, silence at the second",
         nowhere + u';' + silentPath.address(), SessionBus::Verdict::Silent},
        {"a bus that answers", answering.address(), SessionBus::Verdict::Answered},
        {"an answering bus before a silent one", answering.address() + u';' + silentPath.address(),
         SessionBus::Verdict::Answered},
        {"nothing listening", nowhere, SessionBus::Verdict::NotThere},
        {"a transport this check cannot try", QStringLiteral("tcp:host=127.0.0.1,port=9"),
         SessionBus::Verdict::Unknown},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const SteadyClock::time_point start = SteadyClock::now();
        EXPECT_EQ(SessionBus::probe(row.address.toLocal8Bit(), Bound), row.verdict);
        const auto took = SteadyClock::now() - start;
        if (row.verdict == SessionBus::Verdict::Silent) {
            // Silence may be reported only once the full bound has passed, or a slow bus would be
            // taken for a silent one; the extra 1500 ms below leaves room for a busy machine.
            EXPECT_GE(took, Bound);
            EXPECT_LT(took, Bound + 1500ms);
        } else {
            EXPECT_LT(took, Bound / 2) << "waited although the answer was clear";
        }
    }
}

} // namespace
