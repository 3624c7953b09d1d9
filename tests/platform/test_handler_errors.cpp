// Errors that handlers let escape, delivered the ways the program's handlers
// are reached: mouse and key events, a timer, a switch. CTest runs this binary
// with LeakSanitizer and no suppressions in the sanitizer build, so an error
// that crossed Qt's frames (leaving their objects behind) fails it there. In
// every build a second slot, connected after the guarded handler, shows where
// the error was caught: an error that unwinds out of a slot ends the whole
// emission, so that slot would never run.
#include "platform/ErrorBox.h"
#include "platform/Failure.h"
#include "platform/SwitchControl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>

using namespace talvoris::platform;
using namespace talvoris::platform_widgets;

namespace {

// A window's handler that fails the way it is told to.
class Handler : public QObject
{
public:
    explicit Handler(std::function<void()> failure) : m_failure(std::move(failure)) {}
    void run()
    {
        ++calls;
        m_failure();
    }
    // An ordinary slot of the same signal, connected after the handler.
    void runLater() { ++laterCalls; }
    int calls = 0;
    int laterCalls = 0;

private:
    std::function<void()> m_failure;
};

// Connects the handler guarded, then the ordinary slot after it.
template <typename Sender, typename Signal>
void connectHandler(const Sender *sender, Signal signal, Handler &handler)
{
    connectGuarded(sender, signal, &handler, &Handler::run);
    QObject::connect(sender, signal, &handler, &Handler::runLater);
}

class HandlerErrorTest : public ::testing::Test
{
protected:
    QStringList boxes;
    void SetUp() override
    {
        ErrorBox::setPresenter([this](const QString &text) { boxes << text; });
    }
    void TearDown() override { ErrorBox::setPresenter({}); }
};

TEST_F(HandlerErrorTest, ShownWhereTheHandlerRunsAndTheProgramGoesOn)
{
    struct Case
    {
        const char *what;
        std::function<void()> failure;
        const char *shown;
        std::function<void(Handler &)> connectTo;
        // Delivers one event that reaches the handler.
        std::function<void(Handler &)> deliver;
    };
    QPushButton button(QStringLiteral("Discover..."));
    button.show();
    SwitchControl switchControl;
    switchControl.show();
    QTimer timer;
    timer.setSingleShot(true);
    const auto click = [](QWidget *widget) {
        return [widget](Handler &) { QTest::mouseClick(widget, Qt::LeftButton); };
    };

    const Case cases[] = {
        {"a mouse click", [] { throw Failure(QStringLiteral("Could not bind socket")); },
         "Could not bind socket.",
         [&](Handler &handler) { connectHandler(&button, &QPushButton::clicked, handler); },
         click(&button)},
        {"a key press", [] { throw std::runtime_error("Stop!"); }, "Stop!",
         [&](Handler &handler) { connectHandler(&button, &QPushButton::clicked, handler); },
         [&](Handler &) {
             button.setFocus();
             QTest::keyClick(&button, Qt::Key_Space);
         }},
        {"a timer", [] { throw Failure(QStringLiteral("Device gone")); }, "Device gone.",
         [&](Handler &handler) { connectHandler(&timer, &QTimer::timeout, handler); },
         [&](Handler &handler) {
             const int before = handler.calls;
             timer.start(0);
             waitUntil([&] { return handler.calls > before; }, 2000);
         }},
        {"a switch turned by a click", [] { throw 42; }, "",
         [&](Handler &handler) {
             connectHandler(&switchControl, &SwitchControl::switched, handler);
         },
         click(&switchControl)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        Handler handler(c.failure);
        c.connectTo(handler);
        c.deliver(handler);
        EXPECT_EQ(handler.calls, 1);
        EXPECT_EQ(handler.laterCalls, 1) << "the error left the emission before the next slot";
        EXPECT_EQ(boxes, QStringList{QString::fromUtf8(c.shown)});

        // The program goes on: the next event reaches the handler again.
        c.deliver(handler);
        EXPECT_EQ(handler.calls, 2);
        EXPECT_EQ(handler.laterCalls, 2);
        EXPECT_EQ(boxes.size(), 2);
    }
}

TEST_F(HandlerErrorTest, AHandlerThatSucceedsShowsNothing)
{
    QPushButton button;
    button.show();
    Handler handler([] {});
    connectGuarded(&button, &QPushButton::clicked, &handler, &Handler::run);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(handler.calls, 1);
    EXPECT_TRUE(boxes.isEmpty());
}

// The guard ends with the handler's receiver, like any connection.
TEST_F(HandlerErrorTest, NoCallAfterTheReceiverIsGone)
{
    QPushButton button;
    button.show();
    int calls = 0;
    {
        Handler handler([&] { ++calls; });
        connectGuarded(&button, &QPushButton::clicked, &handler, &Handler::run);
    }
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(calls, 0);
}

} // namespace
