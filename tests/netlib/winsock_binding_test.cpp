// The sockets binding: error texts, setup, acquisition and release counts,
// the network options and the clean-up loop, against the scripted library.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "netlib_test_support.h"

using namespace netlib_test;

namespace {

// Runs the sockets binding against a scripted library that counts calls by ordinal and plays back
// queued results. The fixture tests follow one life cycle: a path is set, winsock_acquire loads
// and starts the library and adds a user, and winsock_release takes one away and may clean up and
// unload. Network options are written to the shared settings before the call that reads them. The
// transport pointers filled by acquisition are checked by comparing addresses.
TEST(NetlibWinsockErrorText, CodesAtAndAroundTheTableEdges) {
  struct row {
    int32_t code;
    const char *text;
  };
  // 10035 and 10071 are the ends of the table, so 10034 and 10072 pin both bounds. -10035 must not
  // be matched by magnitude, and INT32_MIN is a value from which no base can be subtracted without
  // overflowing 32 bits.
  const row rows[] = {
      {10034, "no error description available"},
      {10035, "operation would block"},
      {10036, "operation already in progress"},
      {10054, "connection aborted by remote host"},
      {10061, "connection refused by remote host"},
      {10071, "EREMOTE"},
      {10072, "no error description available"},
      {0, "no error description available"},
      {-10035, "no error description available"},
      {INT32_MIN, "no error description available"},
  };
  for (const row &r : rows) EXPECT_STREQ(winsock_error_text(r.code), r.text) << r.code;
}

class NetlibWinsockBinding : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without the
  // scripted library.
  void SetUp() override { ASSERT_TRUE(sockets.loaded()) << "bin/testlibs/WSCRIPT32.DLL did not load"; }
  // GoogleTest builds a new fixture for each test, so the call counts expected below are those of
  // a single test.
  ScriptedSockets sockets;
};

TEST_F(NetlibWinsockBinding, AcquireBeforeSetupFailsAndLeavesTheCountAlone) {
  // Takes away the path the fixture had set. The acquisition then has nothing to load and must
  // fail before it reaches the startup call.
  winsock_set_library_path(nullptr);
  EXPECT_EQ(winsock_acquire(), 0);
  EXPECT_EQ(winsock_user_count(), 0);
  EXPECT_EQ(winsock_loaded(), 0);
  EXPECT_EQ(sockets.calls(ord_startup), 0);
}

TEST_F(NetlibWinsockBinding, TwoAcquisitionsStartOnceAndReleasesUnloadAtZero) {
  ASSERT_EQ(winsock_setup(), 1);
  char text[300];
  // Setup finds a path but loads nothing: the description still says so, while winsock_available
  // already answers 1.
  EXPECT_STREQ(winsock_description(text, sizeof text), "(Not loaded)");
  EXPECT_EQ(winsock_available(), 1);

  ASSERT_EQ(winsock_acquire(), 1);
  ASSERT_EQ(winsock_acquire(), 1);
  EXPECT_EQ(winsock_user_count(), 2);
  EXPECT_EQ(sockets.calls(ord_startup), 1);
  // calls() only ever grows, while startups() falls again with each successful cleanup, so it
  // shows the starts still to be ended.
  EXPECT_EQ(sockets.startups(), 1);
  EXPECT_EQ(winsock_loaded(), 1);
  EXPECT_STREQ(winsock_description(text, sizeof text), "Scripted sockets");
  EXPECT_NE(transports.read.load(), nullptr);

  winsock_release(0);
  EXPECT_EQ(winsock_user_count(), 1);
  EXPECT_EQ(winsock_loaded(), 1);
  // One user is left, so the first release may not touch the library at all.
  EXPECT_EQ(sockets.calls(ord_cleanup), 0);

  winsock_release(0);
  EXPECT_EQ(winsock_user_count(), 0);
  EXPECT_EQ(winsock_loaded(), 0);
  EXPECT_EQ(sockets.startups(), 0);
  // Cleaned up until the library said "not initialised": one success, one 10093.
  EXPECT_EQ(sockets.calls(ord_cleanup), 2);

  // The next acquisition loads and starts again.
  ASSERT_EQ(winsock_acquire(), 1);
  // The count runs on over the unload: one startup from the first round and one from this.
  EXPECT_EQ(sockets.calls(ord_startup), 2);
  winsock_release(0);
}

TEST_F(NetlibWinsockBinding, WithoutSetupReleasesKeepTheLibraryLoaded) {
  // A path set directly, without winsock_setup: release_when_idle stays clear.
  ASSERT_EQ(winsock_acquire(), 1);
  winsock_release(0);
  EXPECT_EQ(winsock_user_count(), 0);
  // A user count of zero is not enough to unload; here it takes the explicit shutdown below.
  EXPECT_EQ(winsock_loaded(), 1);
  EXPECT_EQ(winsock_available(), 1);
  winsock_shutdown();
  EXPECT_EQ(winsock_loaded(), 0);
  EXPECT_EQ(winsock_available(), 0);
}

TEST_F(NetlibWinsockBinding, ForcedReleaseUnloadsAndTheCountMayGoNegative) {
  // This already counts as one use, so the next line makes it two.
  ASSERT_TRUE(sockets.acquire());
  ASSERT_EQ(winsock_acquire(), 1);
  winsock_shutdown();
  // Shutdown gives back one use, 2 to 1, yet unloads the library although a user remains.
  EXPECT_EQ(winsock_user_count(), 1);
  EXPECT_EQ(winsock_loaded(), 0);
  EXPECT_EQ(sockets.startups(), 0);
  winsock_release(0);
  winsock_release(0);
  // The count is not held at zero: the two releases take it from 1 to 0 to -1.
  EXPECT_EQ(winsock_user_count(), -1);
  // Acquiring again makes the library usable once more.
  ASSERT_EQ(winsock_acquire(), 1);
  // Coming up from -1, the count does not reach 1 here, so loading cannot depend on that value.
  EXPECT_EQ(winsock_loaded(), 1);
  EXPECT_EQ(sockets.startups(), 1);
}

TEST_F(NetlibWinsockBinding, FailedStartUnloadsAndDoesNotCount) {
  ASSERT_EQ(winsock_setup(), 1);
  // The queued result serves one startup call only; the second acquisition below gets the
  // library's normal success.
  sockets.push(ord_startup, WSASYSNOTREADY);
  EXPECT_EQ(winsock_acquire(), 0);
  EXPECT_EQ(winsock_user_count(), 0);
  EXPECT_EQ(winsock_loaded(), 0);
  char text[300];
  EXPECT_STREQ(winsock_description(text, sizeof text), "(Not loaded)");
  // The library was let go: a new load starts it again.
  EXPECT_EQ(winsock_acquire(), 1);
  EXPECT_EQ(sockets.calls(ord_startup), 2);
}

TEST_F(NetlibWinsockBinding, LibraryThatCannotBeLoadedFailsTheAcquisition) {
  halvern_test::TempDir dir;
  // Both the path and the setup are accepted although no such file exists. The failure shows only
  // when acquisition tries to load it.
  ASSERT_EQ(winsock_set_library_path(windows_path(dir.file("NOSUCH.DLL")).c_str()), 1);
  ASSERT_EQ(winsock_setup(), 1);
  EXPECT_EQ(winsock_acquire(), 0);
  EXPECT_EQ(winsock_user_count(), 0);
}

TEST_F(NetlibWinsockBinding, CleanupLoopCancelsBlockingCallsAndEndsEveryStart) {
  ASSERT_TRUE(sockets.acquire());
  // Queued results are used in the order they are pushed, so the loop meets a blocking call, a
  // success and another error before the queue runs dry.
  sockets.push_failure(ord_cleanup, WSAEINPROGRESS);
  sockets.push(ord_cleanup, 0);  // ends the start
  sockets.push_failure(ord_cleanup, WSAENETDOWN);
  winsock_release(0);
  // One cancel for the single in-progress answer; the 10050 is just tried again.
  EXPECT_EQ(sockets.calls(ord_cancel_blocking_call), 1);
  // 10036, success, 10050, then the quiet library's 10093.
  EXPECT_EQ(sockets.calls(ord_cleanup), 4);
  EXPECT_EQ(winsock_loaded(), 0);
}

TEST_F(NetlibWinsockBinding, CleanupLoopGivesUpOnALibraryThatKeepsFailing) {
  ASSERT_TRUE(sockets.acquire());
  // More failures than the loop will sit through. Without a limit it would use up all 200, so the
  // bounds below prove there is one without fixing its value.
  for (int i = 0; i < 200; ++i) sockets.push_failure(ord_cleanup, WSAENETDOWN);
  winsock_release(1);
  int made = sockets.calls(ord_cleanup);
  EXPECT_GT(made, 1);
  EXPECT_LT(made, 200);
  // The handle is gone all the same; the next acquisition loads again.
  EXPECT_EQ(winsock_loaded(), 0);
  ASSERT_EQ(winsock_acquire(), 1);
  EXPECT_EQ(sockets.calls(ord_startup), 2);
}

TEST_F(NetlibWinsockBinding, NoSocketsOptionRefusesSetupAndAcquisition) {
  // With the path cleared, the empty text expected below shows that the refused setup did not fill
  // one in.
  winsock_set_library_path(nullptr);
  settings.network_options[0] = option_no_sockets.bit;
  EXPECT_EQ(winsock_setup(), 0);
  EXPECT_EQ(winsock_acquire(), 0);
  EXPECT_EQ(winsock_user_count(), 0);
  char text[300];
  EXPECT_STREQ(winsock_library_path(text, sizeof text), "");
  EXPECT_STREQ(winsock_description(text, sizeof text), "(Not loaded)");
}

TEST_F(NetlibWinsockBinding, PlainNameOptionSetsTheNameWithoutSearching) {
  settings.network_options[0] = option_plain_name.bit;
  EXPECT_EQ(winsock_setup(), 1);
  char text[300];
  // The bare name, with no directory in front, shows that no search result was used.
  EXPECT_STREQ(winsock_library_path(text, sizeof text), "WSOCK32.DLL");
}

TEST_F(NetlibWinsockBinding, TransportTableIsChosenAtTheFirstAcquisitionOnly) {
  ASSERT_TRUE(sockets.acquire());
  EXPECT_EQ(transports.read.load(), &nb_read);
  EXPECT_EQ(transports.write.load(), &nb_write);
  EXPECT_EQ(transports.send.load(), &buffered_send);
  winsock_release(0);

  // The last release has unloaded the library, so the next acquisition loads it afresh, yet the
  // pair chosen the first time must stay.
  settings.network_options[1] = option_blocking.bit;
  ASSERT_EQ(winsock_acquire(), 1);
  EXPECT_EQ(transports.read.load(), &nb_read);
  EXPECT_EQ(transports.write.load(), &nb_write);
}

TEST_F(NetlibWinsockBinding, BlockingOptionAtTheFirstAcquisitionChoosesTheBlockingPair) {
  // Has to be set before the acquisition, since the choice is made there and then kept.
  settings.network_options[1] = option_blocking.bit;
  ASSERT_TRUE(sockets.acquire());
  EXPECT_EQ(transports.read.load(), &blocking_read);
  EXPECT_EQ(transports.write.load(), &blocking_write);
  // The send entry is the same with either pair.
  EXPECT_EQ(transports.send.load(), &buffered_send);
}

TEST_F(NetlibWinsockBinding, EntriesAreBoundByOrdinal) {
  ASSERT_TRUE(sockets.acquire());
  // Calls through the table reach the scripted library under their ordinals.
  sockets.push_failure(ord_closesocket, WSAENOTSOCK);
  // 1234 is no real socket; the scripted library answers from its queue. A queued failure gives
  // both the SOCKET_ERROR return and the code read back on the next line.
  EXPECT_EQ(winsock.closesocket(1234), SOCKET_ERROR);
  EXPECT_EQ(winsock_last_error(), WSAENOTSOCK);
  EXPECT_EQ(winsock.shutdown(1234, WS_SD_BOTH), 0);
  EXPECT_EQ(sockets.calls(ord_closesocket), 1);
  EXPECT_EQ(sockets.calls(ord_shutdown), 1);
  // The two bytes change places: 0x12 and 0x34 become 0x34 and 0x12.
  EXPECT_EQ(winsock.htons(0x1234), 0x3412);
}

TEST_F(NetlibWinsockBinding, ConcurrentUsersNeitherLoseCountsNorUnloadUnderAHolder) {
  ASSERT_TRUE(sockets.acquire());  // the listener's use, held throughout
  constexpr int threads = 8, rounds = 200;
  std::vector<std::thread> users;
  std::atomic<int> failed{0};
  for (int t = 0; t < threads; ++t)
    users.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        // Failures are tallied in an atomic and checked once the threads are joined.
        if (winsock_acquire() != 1) ++failed;
        winsock_release(0);
      }
    });
  for (std::thread &user : users) user.join();
  EXPECT_EQ(failed.load(), 0);
  // The 8 x 200 = 1600 pairs of acquire and release cancel out, leaving only the use taken at the
  // top. A lost update would show here as another number.
  EXPECT_EQ(winsock_user_count(), 1);
  EXPECT_EQ(winsock_loaded(), 1);
  // Had the count touched zero even once, the library would have been cleaned up and started
  // again, and these two counts would show it.
  EXPECT_EQ(sockets.calls(ord_startup), 1);
  EXPECT_EQ(sockets.calls(ord_cleanup), 0);
}

}  // namespace
