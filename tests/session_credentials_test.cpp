// The scanner thread asking for credentials, against a saned on loopback
// whose users file guards the virtual scanners: requests that are answered,
// refused, or overtaken by another choice while they wait.
#include "sane/SaneSession.h"
#include "scan/DeviceClassification.h"
#include "scan/ScanErrors.h"
#include "test_time.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The saned command line in SetUpTestSuite spells this number out as text, so the two have to
// change together.
constexpr int sanePort = 6566;
// The net prefix sends this one through the saned on loopback, which asks for credentials; the
// local one below goes straight to the test backend.
const ScannerDevice guarded{"net:127.0.0.1:test:0", "Noname", "frontend-tester", "virtual device"};
const ScannerDevice local{"test:0", "Noname", "frontend-tester", "virtual device"};

// A completed connect shows that something is listening. It serves twice: before the fork to
// notice a foreign server, afterwards to tell when the suite's own is ready.
bool portTaken()
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sanePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return taken;
}

bool waitFor(const std::function<bool()>& done, double seconds = 30)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * test_time::scale() * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Above 0 it is the child to stop; it stays 0 when the port was already taken, and -1 marks a
// failed fork.
pid_t saned = 0;

class SessionCredentials : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (portTaken())
            return;
        const fs::path server = fs::path(std::getenv("KORVI_TEST_DATA")) / "saned-guarded";
        saned = fork();
        if (saned == 0) {
            // Set in the child alone, so the parent keeps the client configuration that main
            // chose.
            setenv("SANE_CONFIG_DIR", server.c_str(), 1);
            // Its log is of no use here.
            freopen("/dev/null", "w", stderr);
            execl("/usr/sbin/saned", "saned", "-l", "-b", "127.0.0.1", "-p", "6566", nullptr);
            // Reached only if execl fails. It ends the child without running the exit handlers or
            // flushing the output buffers copied from the parent.
            _exit(127);
        }
        waitFor(portTaken);
    }

    static void TearDownTestSuite()
    {
        // The sign matters: kill with 0 would signal the whole process group, and with -1 every
        // process it may reach.
        if (saned > 0) {
            kill(saned, SIGTERM);
            waitpid(saned, nullptr, 0);
        }
    }

    void SetUp() override
    {
        if (saned <= 0 || !portTaken())
            GTEST_SKIP() << "127.0.0.1:6566 is in use by another saned";
        auto& session = sane::SaneSession::instance();
        connections = {
            QObject::connect(&session, &sane::SaneSession::credentialsRequested, qApp,
                             [this](int job, const QString& resource) {
                                 ++asked[job];
                                 resources[job] = resource;
                             }),
            QObject::connect(&session, &sane::SaneSession::deviceOpened, qApp,
                             [this](int job, const OptionList&) { opened[job] = true; }),
            QObject::connect(&session, &sane::SaneSession::deviceOpenFailed, qApp,
                             [this](int job, const ScanError& error) { failed[job] = error; }),
        };
    }

    void TearDown() override
    {
        // The handlers capture the fixture, which the session and qApp outlive, so they must be
        // disconnected before it goes.
        for (const auto& connection : connections)
            QObject::disconnect(connection);
        sane::SaneSession::instance().requestClose();
    }

    int open(const ScannerDevice& device)
    {
        auto& session = sane::SaneSession::instance();
        const int job = session.nextJob();
        session.requestOpen(job, device);
        return job;
    }

    // True means the open ended either way, so callers still check which. It looks with count
    // because operator[] would add an entry and make a pending job seem finished.
    bool ends(int job)
    {
        return waitFor([&] { return opened.count(job) || failed.count(job); });
    }

    void expectDenied(int job)
    {
        // This returns from the helper only, not from the calling test; it keeps the next line
        // from comparing a default-made error.
        ASSERT_TRUE(failed.count(job)) << "job " << job << " did not fail";
        EXPECT_EQ(failed[job], scannerError(ScanOutcome::AccessDenied, ScannerStage::Opening, deviceTitle(guarded)));
    }

    std::vector<QMetaObject::Connection> connections;
    std::map<int, int> asked;
    std::map<int, QString> resources;
    std::map<int, bool> opened;
    std::map<int, ScanError> failed;
};

}

TEST_F(SessionCredentials, TheRightAnswerOpensTheDevice)
{
    const int job = open(guarded);
    ASSERT_TRUE(waitFor([&] { return asked.count(job); }));
    EXPECT_EQ(resources[job], "net:127.0.0.1:test");
    ASSERT_TRUE(sane::SaneSession::instance().answerCredentials(job, u"scanuser", u"Wq7-secret-Pz"));
    ASSERT_TRUE(ends(job));
    EXPECT_TRUE(opened[job]);
    EXPECT_EQ(asked[job], 1);
}

TEST_F(SessionCredentials, ARefusalIsAccessDeniedAndAskedOnce)
{
    // Both ways must end in the same error; the wrong password differs from the accepted one in
    // its last letter only.
    const std::pair<const char*, std::function<void(int)>> refusals[] = {
        {"wrong password",
         [](int job) { sane::SaneSession::instance().answerCredentials(job, u"scanuser", u"Wq7-secret-Px"); }},
        {"declined", [](int job) { sane::SaneSession::instance().declineCredentials(job); }},
    };
    for (const auto& [name, refuse] : refusals) {
        SCOPED_TRACE(name);
        const int job = open(guarded);
        ASSERT_TRUE(waitFor([&] { return asked.count(job); }));
        refuse(job);
        ASSERT_TRUE(ends(job));
        expectDenied(job);
        // Another request would have arrived by the time the failure did.
        QCoreApplication::processEvents();
        EXPECT_EQ(asked[job], 1);
        EXPECT_FALSE(sane::SaneSession::instance().credentialsWanted(job));
    }
}

TEST_F(SessionCredentials, AnotherChoiceWhileAskingGoesAheadAndTheNextOpenAsksAfresh)
{
    // Each returns the job to follow up, or 0 when the new choice opens nothing.
    const std::pair<const char*, std::function<int()>> overtakers[] = {
        {"another device", [this] { return open(local); }},
        {"no device", [] { sane::SaneSession::instance().requestClose(); return 0; }},
    };
    for (const auto& [name, overtake] : overtakers) {
        SCOPED_TRACE(name);
        const int waiting = open(guarded);
        ASSERT_TRUE(waitFor([&] { return asked.count(waiting); }));
        const int next = overtake();
        ASSERT_TRUE(ends(waiting)) << "the waiting open never ended";
        expectDenied(waiting);
        if (next) {
            ASSERT_TRUE(ends(next) && opened[next]) << "the device chosen next was not opened";
        }
        // An answer that comes too late changes nothing.
        EXPECT_TRUE(sane::SaneSession::instance().answerCredentials(waiting, u"scanuser", u"Wq7-secret-Pz"));

        // The late answer just given was the right one, so being asked here shows that it wasn't
        // kept for later opens.
        const int again = open(guarded);
        ASSERT_TRUE(waitFor([&] { return asked.count(again); })) << "not asked again";
        ASSERT_TRUE(sane::SaneSession::instance().answerCredentials(again, u"scanuser", u"Wq7-secret-Pz"));
        ASSERT_TRUE(ends(again));
        EXPECT_TRUE(opened[again]);
    }
}

int main(int argc, char** argv)
{
    // This computer's virtual scanners and the guarded saned's, in a
    // configuration of the test's own.
    const char* dataDir = std::getenv("KORVI_TEST_DATA");
    if (!dataDir) {
        std::fprintf(stderr, "KORVI_TEST_DATA must name the tests' data folder (ctest sets it)\n");
        return 2;
    }
    const fs::path data = dataDir;
    // The process number keeps runs at the same time in separate folders.
    const fs::path client = fs::temp_directory_path() / ("korvi-session-credentials-" + std::to_string(getpid()));
    fs::create_directories(client);
    // Both backends are needed: test finds the local device, net the guarded one.
    std::ofstream(client / "dll.conf") << "test\nnet\n";
    std::ofstream(client / "net.conf") << "connect_timeout = 5\n127.0.0.1\n";
    fs::copy_file(data / "sane-test" / "test.conf", client / "test.conf", fs::copy_options::overwrite_existing);
    setenv("SANE_CONFIG_DIR", client.c_str(), 1);

    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The _exit below runs no cleanup of its own, so the folder has to go here.
    fs::remove_all(client);
    // The scanner thread may still be inside the library: no unwinding.
    std::fflush(stdout);
    _exit(status);
}
