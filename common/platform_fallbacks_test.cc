// The variants for a system without Linux's calls, run here on Linux so that they
// are known to keep their contract where they are the ones chosen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform_folder.h"
#include "port_lock.h"
#include "port_queues.h"
#include "signal_poll.h"
#include "support/temp_dir.h"

namespace {

// Checks the fallback variants against real descriptors: pipes for the queue counts and the masked
// poll, a temporary file and a forked child for the lock. Some expectations fit only these
// variants, such as a count of 1 for three waiting bytes. Each test makes what it needs and shares
// no state with the others.
TEST(PlatformFallbacks, QueueCountsSayWhetherAByteWaitsAndNeverReportAnOutputBacklog) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_EQ(PlatformInputCount(p[0]), 0);
  ASSERT_EQ(write(p[1], "xyz", 3), 3);
  EXPECT_EQ(PlatformInputCount(p[0]), 1);  // waiting, not how many
  EXPECT_EQ(PlatformOutputCount(p[1]), 0);
  close(p[0]);
  close(p[1]);
  // A closed descriptor must give -1, so that an error is not taken for an empty queue, which
  // gives 0.
  EXPECT_EQ(PlatformInputCount(p[0]), -1);
  EXPECT_EQ(PlatformOutputCount(p[1]), -1);
}

TEST(PlatformFallbacks, TheMaskedPollAnswersAsPollAndPutsTheMaskBack) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  sigset_t before, during, after;
  ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &before), 0);
  sigemptyset(&during);
  sigaddset(&during, SIGUSR2);
  struct pollfd fd = {p[0], POLLIN, 0};
  struct timespec none = {0, 0};
  EXPECT_EQ(PollWithSignalMask(&fd, 1, &none, &during), 0);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  struct timespec longTime = {3600, 0};  // the byte is there: no wait
  EXPECT_EQ(PollWithSignalMask(&fd, 1, &longTime, &during), 1);
  EXPECT_NE(fd.revents & POLLIN, 0);
  ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &after), 0);
  // Compared with the mask saved at the start, so the test holds whether or not SIGUSR2 was
  // blocked when it began.
  EXPECT_EQ(sigismember(&after, SIGUSR2), sigismember(&before, SIGUSR2));
  close(p[0]);
  close(p[1]);
}

TEST(PlatformFallbacks, TheRecordLockKeepsTheDeviceToOneProcess) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFile(dir.File("port"), ""));
  int fd = open(dir.File("port").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  int osError = 0;
  EXPECT_EQ(LockPort(fd, &osError), kLockTaken);
  // A record lock belongs to a process, so a second LockPort in this one would not conflict; a
  // child does not inherit the lock and meets it as another run would.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // another run on the same port
    int other = open(dir.File("port").c_str(), O_RDWR);
    int error = 0;
    // The child answers through its exit status, and _exit keeps it from running the test
    // program's own clean-up.
    _exit(other >= 0 && LockPort(other, &error) == kLockHeld && error != 0 ? 0 : 1);
  }
  int status = 0;
  // The parent's descriptor stays open until the child has ended, since closing it would release
  // the lock under test.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second process got the lock";
  EXPECT_EQ(LockPort(-1, &osError), kLockFailed);
  close(fd);
}

TEST(PlatformFallbacks, TheProgramFolderIsNotKnown) {
  char folder[64] = "unchanged";
  EXPECT_FALSE(PlatformProgramFolder(folder, sizeof folder));
}

}  // namespace
