// ondrix with a settings file, its output to pipes.
#include <gtest/gtest.h>

#include <filesystem>

#include "board.h"

namespace ondrix::e2e {
namespace {

const std::vector<std::uint8_t> kWaiting = [] {
  std::vector<std::uint8_t> m(190, 0);
  const std::string from = "Ann", body = "Hello\r";
  std::copy(from.begin(), from.end(), m.begin());
  m.insert(m.end(), body.begin(), body.end());
  return m;
}();

TEST(Settings, AWrongFileEndsTheRunWithCodeSixBeforeAnythingIsTouched) {
  const struct {
    std::string cfg, toml, err;
  } cases[] = {
      {"Ondrix\r\nThe Sysop\r\n2\r\n", "[export]\nmsgid = true\nmsgd = true\n",
       "ondrix: ondrix.toml:3: unknown key \"msgd\" in [export]\n"},
      {"Ondrix\r\nThe Sysop\r\n\r\n", "[export]\n\nmsgid = true\n",
       "ondrix: ondrix.toml:3: msgid = true needs a zone, but ONDRIX.CFG gives none and [forum.F01] no address\n"},
  };
  for (const auto& c : cases) {
    Board board;
    board.write_config(c.cfg);
    board.write_forums(1);
    std::filesystem::create_directories(board / "QBOX");
    const std::string waiting = board / "FIDO/F01/2.msg";
    {
      std::FILE* f = std::fopen(waiting.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(kWaiting.data(), 1, kWaiting.size(), f);
      std::fclose(f);
    }
    std::FILE* f = std::fopen((board / "ondrix.toml").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(c.toml.c_str(), f);
    std::fclose(f);

    PipedRun run = run_piped(board, {"BOTH"});
    EXPECT_EQ(run.exit_code, 6) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::filesystem::exists(waiting));
    EXPECT_TRUE(std::filesystem::is_empty(board / "QBOX"));
  }
}

}  // namespace
}  // namespace ondrix::e2e
