// The viewer on the offscreen platform: the live picture, the software
// trigger button and closing while frames flow.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>

#include <memory>
#include <tuple>

#include "eventually.h"
#include "frameview.h"
#include "simcam/simcam.h"
#include "viewerwindow.h"

namespace {

// Runs the event loop while waiting, as the window needs it to paint.
template <typename Condition>
bool eventuallyWithEvents(Condition condition, int timeoutMs = 5000) {
    // Each poll first handles pending events, so paints, frame deliveries and button signals take
    // place during the wait; without this the window would not update before the condition is
    // checked again.
    return eventually(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        timeoutMs);
}

class Viewer : public ::testing::Test {
protected:
    // One QApplication serves the whole suite. argc and argv are static because QApplication keeps
    // referring to them for as long as it lives.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "viewer_tests";
        static char* argv[] = {name, nullptr};
        s_app = new QApplication(argc, argv);
        QString error;
        // The plugin is loaded once and shared by every window; a failed load fails the suite with
        // the loader's message.
        ASSERT_TRUE(s_plugin.load(QZCAM_PLUGIN_PATH, &error)) << error.toStdString();
    }

    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
    }

    void SetUp() override {
        // Each test starts from a reset simulated-camera state, before its fresh window opens the
        // camera.
        simcam::reset();
        window = std::make_unique<ViewerWindow>(s_plugin);
        window->resize(800, 600);
        window->show();
    }

    void TearDown() override { window.reset(); }

    // Looks a widget up by object name; a missing one is recorded as a failure and nullptr is
    // returned.
    template <typename T>
    T* child(const char* name) {
        T* widget = window->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // The mode is picked by its visible text before start(), so the stream begins in that mode.
    void openAndStart(const QString& camera, const QString& mode) {
        ASSERT_TRUE(window->openCamera(camera));
        QComboBox* modes = child<QComboBox>("mode");
        modes->setCurrentIndex(modes->findText(mode));
        ASSERT_TRUE(window->start());
    }

    static inline QApplication* s_app = nullptr;
    static inline Plugin s_plugin;
    std::unique_ptr<ViewerWindow> window;
};

// The test picture's eight bars across the top half.
const QColor kBars[] = {Qt::white,   Qt::yellow, Qt::cyan, Qt::green,
                        Qt::magenta, Qt::red,    Qt::blue, Qt::black};

}  // namespace

TEST_F(Viewer, ColourBarsOfTheBayerCameraShowInOrder) {
    openAndStart("baumer SIM-BAYER-0002", "free run");
    ASSERT_TRUE(eventuallyWithEvents(
        [&] { return window->framesReceived() >= 5 && !window->view()->image().isNull(); }));
    const QImage shot = window->view()->grab().toImage();
    const QRect picture = window->view()->imageRect();
    ASSERT_GT(picture.width(), 100);
    for (int bar = 0; bar < 8; ++bar) {
        // Bar centres: the picture is cut into 16 equal columns and the odd ones, 1, 3, ... 15,
        // are sampled a quarter of the way down, inside the top half. For an 800-pixel-wide
        // picture, bar 0 is sampled at left + 50.
        const QPoint at(picture.left() + (2 * bar + 1) * picture.width() / 16,
                        picture.top() + picture.height() / 4);
        const QColor seen = shot.pixelColor(at);
        const QColor want = kBars[bar];
        // Each channel may differ from the pure colour by up to 40 of 255.
        EXPECT_NEAR(seen.red(), want.red(), 40) << "bar " << bar;
        EXPECT_NEAR(seen.green(), want.green(), 40) << "bar " << bar;
        EXPECT_NEAR(seen.blue(), want.blue(), 40) << "bar " << bar;
    }
}

TEST_F(Viewer, SoftwareTriggerButtonGivesOneFramePerClick) {
    openAndStart("baumer SIM-MONO-0001", "software trigger");
    QPushButton* trigger = child<QPushButton>("trigger");
    ASSERT_TRUE(trigger->isEnabled());
    for (std::uint64_t click = 1; click <= 3; ++click) {
        trigger->click();
        ASSERT_TRUE(eventuallyWithEvents([&] { return window->framesReceived() >= click; }));
        // A 150 ms wait with events running and a condition that is never true, so any extra frame
        // from a click has time to arrive before the exact count is checked.
        eventuallyWithEvents([] { return false; }, 150);
        EXPECT_EQ(window->framesReceived(), click);
    }
    EXPECT_FALSE(window->view()->image().isNull());
}

TEST_F(Viewer, ClosingTheWindowWhileFramesFlowEndsCleanly) {
    openAndStart("baumer SIM-BAYER-0002", "free run");
    ASSERT_TRUE(eventuallyWithEvents([&] { return window->framesReceived() >= 3; }));
    // close() must succeed while frames flow, and it must leave the simulated camera closed.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(simcam::isOpen("SIM-BAYER-0002"));
    const std::uint64_t frames = window->framesReceived();
    // 100 ms more of events: the count must not move, so no frame is delivered after close.
    eventuallyWithEvents([] { return false; }, 100);
    EXPECT_EQ(window->framesReceived(), frames);
    window.reset();
}

// Over SSH there is no display: the options are still printed, and without
// --help the viewer says why it stops instead of aborting in Qt's plug-in.
TEST(ViewerProgram, PrintsItsOptionsAndSaysSoWithoutADisplay) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables Qt has no display to use, as over SSH.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(name);
    }
    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QZCAM_VIEW_PATH, arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << "the viewer hung";
        // A run that did not exit normally reports -1 instead of its exit code.
        return std::make_tuple(
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError()));
    };
    const auto [helpCode, helpOut, helpErr] = run({"--help"});
    EXPECT_EQ(helpCode, 0) << helpErr.toStdString();
    EXPECT_TRUE(helpOut.contains("--camera")) << helpOut.toStdString();
    const auto [code, out, err] = run({});
    // Without --help the viewer must exit with code 2 and give its reason on stderr.
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(err.contains("no display")) << err.toStdString();
}
