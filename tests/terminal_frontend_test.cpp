// The terminal display on a pseudo-terminal: keys pushed as the machine's key words, the terminal
// left as found until the first mode set, its settings given back, a hang-up asks the program to
// stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "frontend/terminal/terminal.h"
#include "pc/machine.h"

namespace {

using namespace std::chrono_literals;
using nl::frontend::ProgramDone;
using nl::frontend::TerminalFrontend;

class TerminalFrontendTest : public testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
    m_ = std::make_unique<nl::pc::Machine>(nl::pc::AdapterKind::kVga,
                                           std::make_unique<nl::pc::RealClock>(),
                                           std::make_unique<nl::pc::MemoryHandles>(true, true));
  }
  void TearDown() override {
    if (run_.joinable()) {
      done_.Set();
      run_.join();
    }
    frontend_.reset();
    if (master_ >= 0) close(master_);
  }

  // Bytes the frontend wrote to the terminal until `until` appears or 5 s pass.
  std::string ReadUntil(const std::string& until) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!until.empty() && got_.find(until) != std::string::npos) break;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) {
        if (until.empty()) break;
        continue;
      }
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got_.append(buf, static_cast<size_t>(n));
    }
    return got_;
  }

  // Prepare, answering the start-up queries as a terminal does, then Run on its own thread.
  void Start() {
    frontend_ = std::make_unique<TerminalFrontend>(nl::frontend::ColorMode::k16);
    frontend_->Adopt(slave_);
    std::thread answer([&] {
      ReadUntil("\x1b[6n");
      const char reply[] = "\x1b[5;1R";
      ASSERT_EQ(write(master_, reply, sizeof reply - 1), static_cast<ssize_t>(sizeof reply - 1));
    });
    frontend_->Prepare(*m_);
    answer.join();
    got_.clear();
    run_ = std::thread([&] { frontend_->Run(*m_, done_); });
  }

  std::optional<nl::pc::KeyWord> NextKey() {
    m_->keyboard.WaitUntil(std::chrono::steady_clock::now() + 5s);
    return m_->keyboard.Pop();
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master_ = -1, slave_ = -1;
  termios original_{};
  std::unique_ptr<nl::pc::Machine> m_;
  std::unique_ptr<TerminalFrontend> frontend_;
  ProgramDone done_;
  std::thread run_;
  std::string got_;
};

TEST_F(TerminalFrontendTest, KeysBecomeKeyWords) {
  Start();
  Type("\x1b[1;5D");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x73, 0xE0}));
  Type("\x03");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x2E, 0x03}));
  // A lone Esc becomes the key after its pause.
  Type("\x1b");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x01, 0x1B}));
  // A character without a key of its own comes by its code in code page 437 (alpha); one of
  // Latin-1 is xterm's eight-bit Alt (Alt+x).
  Type("\xce\xb1");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x00, 0xE0}));
  Type("\xc3\xb8");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x2D, 0x00}));
}

TEST_F(TerminalFrontendTest, RawWhileItRunsAndGivenBackAtTheEnd) {
  Start();
  termios now{};
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
  done_.Set();
  run_.join();
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag, original_.c_lflag);
  EXPECT_EQ(now.c_iflag, original_.c_iflag);
  EXPECT_EQ(now.c_oflag, original_.c_oflag);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(now.c_cc), sizeof now.c_cc),
            std::string(reinterpret_cast<const char*>(original_.c_cc), sizeof now.c_cc));
  // Cursor shown, colours and autowrap as the terminal's own.
  EXPECT_NE(ReadUntil("\x1b[?25h").find("\x1b[0m\x1b[?7h\x1b[?25h"), std::string::npos);
}

TEST_F(TerminalFrontendTest, AsFoundUntilTheFirstModeSet) {
  Start();
  EXPECT_EQ(ReadUntil(""), "") << "nothing is drawn before the program sets a mode";
  m_->adapter.SetMode(nl::pc::kBios640x480x16);
  m_->adapter.SetMode(nl::pc::kBiosText80x25);
  m_->adapter.WriteCell(0, 0, {'Q', 0x1F});
  const std::string drawn = ReadUntil("Q");
  EXPECT_NE(drawn.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(drawn.find("\x1b[97;44mQ"), std::string::npos);
  // The lines down to the cursor went into the scrollback first (the pty makes each LF CR LF).
  EXPECT_EQ(drawn.substr(0, 15), "\x1b[30H\r\n\r\n\r\n\r\n\r\n");
}

TEST_F(TerminalFrontendTest, HangUpAsksTheProgramToStop) {
  Start();
  close(master_);
  master_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!m_->stop_requested() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(m_->stop_requested());
}

}  // namespace
