// Every writer of the program's files against the targets that break naive
// writers: a full disk (0, 4 and 12 KiB free), a symbolic link or a hard link
// to somebody's file, a file of mode 0600, a FIFO and a 250-byte name. A
// writer either writes its file whole (keeping the permissions of the one it
// replaces) or says why in the system's words and leaves every file as it
// was, without a temporary file behind; none blocks on the FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "atomicfile.h"
#include "imagewrite.h"
#include "journal.h"
#include "measfile.h"
#include "report.h"
#include "safefile.h"
#include "stationlock.h"
#include "tempdir.h"

namespace {

// The disk as the writers see it: -1 without limit, otherwise the bytes that
// still fit before writes fail with ENOSPC (a short write first).
std::atomic<long> FreeBytes{-1};

ssize_t DiskWrite(int fd, const void* buf, size_t count) {
  const long free = FreeBytes.load();
  if (free < 0) return ::write(fd, buf, count);
  if (free == 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t put = ::write(fd, buf, std::min<size_t>(count, static_cast<size_t>(free)));
  if (put > 0) FreeBytes -= put;
  return put;
}

struct Outcome {
  bool ok = false;
  std::string reason;
};

std::vector<DATA_T> Records(int n) {
  std::vector<DATA_T> list(static_cast<size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) {
    list[i].MTIME = i;
    list[i].T = 25 + 0.01 * i;
    list[i].T_OUT = 21;
    list[i].TC = 30;
    list[i].UOUT = 1.5;
  }
  return list;
}

// Each writer as the program calls it; every one writes more than 12 KiB
// except the lock, which writes its process number.
struct Writer {
  const char* name;
  std::function<Outcome(const std::string& path)> write;
};

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"measurement",
       [](const std::string& path) {
         const std::vector<DATA_T> list = Records(400);
         const measfile::SaveResult r = measfile::SaveRecords(path, list.data(), 400);
         return Outcome{r.ok, r.reason};
       }},
      {"report",
       [](const std::string& path) {
         report::Content content;
         content.version = "test";
         // Text enough for a report larger than 12 KiB.
         for (int i = 0; i < 200; ++i)
           content.intervals.push_back("Interval line " + std::to_string(i) +
                                       ": records 1 to 400, heater target 30 C");
         QString why;
         const bool ok =
             report::Write(content, report::Pictures(), QString::fromStdString(path), true, &why);
         return Outcome{ok, why.toStdString()};
       }},
      {"image",
       [](const std::string& path) {
         QImage image(655, 448, QImage::Format_RGB32);
         std::mt19937 noise(1);
         for (int y = 0; y < image.height(); ++y)
           for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, noise());
         QString why;
         const bool ok =
             imagewrite::WriteImage(image, QString::fromStdString(path), "jpg", 75, &why);
         return Outcome{ok, why.toStdString()};
       }},
      {"journal",
       [](const std::string& path) {
         journal::Path = path;
         const std::vector<DATA_T> list = Records(400);
         journal::Begin(list.data(), 400);
         journal::Wait();
         const std::string why = journal::TakeFailure();
         journal::Abandon();
         return Outcome{why.empty(), why};
       }},
      {"lock",
       [](const std::string& path) {
         stationlock::Path = path;
         const stationlock::Claim claim = stationlock::Take();
         stationlock::Release();
         return Outcome{claim.ok, claim.reason};
       }},
  };
  return writers;
}

enum class Target { Disk0, Disk4, Disk12, Symlink, HardLink, Mode0600, Fifo, LongName };

struct Row {
  const char* what;
  Target target;
};

class WritersTest : public TempDirTest {
 protected:
  void TearDown() override {
    safefile::SystemWrite = ::write;
    FreeBytes = -1;
    TempDirTest::TearDown();
  }
};

TEST_F(WritersTest, EachWriterWritesWholeOrSaysWhyAndKeepsEveryFile) {
  safefile::SystemWrite = DiskWrite;
  const Row rows[] = {
      {"full disk, 0 KiB free", Target::Disk0},
      {"full disk, 4 KiB free", Target::Disk4},
      {"full disk, 12 KiB free", Target::Disk12},
      {"symbolic link", Target::Symlink},
      {"hard link", Target::HardLink},
      {"mode 0600", Target::Mode0600},
      {"FIFO", Target::Fifo},
      {"250-byte name", Target::LongName},
  };
  const std::string before = "somebody's file\n";
  int cell = 0;
  for (const Writer& writer : Writers()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(writer.name) + " x " + row.what);
      const std::string sub = Path("c" + std::to_string(++cell));
      ASSERT_TRUE(std::filesystem::create_directory(sub));
      const std::string victim = sub + "/victim";
      std::string name = sub + "/target";
      bool existed = true;
      switch (row.target) {
        case Target::Disk0:
        case Target::Disk4:
        case Target::Disk12:
        case Target::Mode0600:
          WriteText("c" + std::to_string(cell) + "/target", before);
          if (row.target == Target::Mode0600) chmod(name.c_str(), 0600);
          break;
        case Target::Symlink:
          WriteText("c" + std::to_string(cell) + "/victim", before);
          ASSERT_EQ(symlink("victim", name.c_str()), 0);
          break;
        case Target::HardLink:
          WriteText("c" + std::to_string(cell) + "/victim", before);
          ASSERT_EQ(link(victim.c_str(), name.c_str()), 0);
          break;
        case Target::Fifo:
          ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
          break;
        case Target::LongName:
          name = sub + "/" + std::string(246, 'n') + ".dat";
          existed = false;
          break;
      }
      const bool lock = std::string(writer.name) == "lock";
      const bool refused = row.target == Target::Symlink || row.target == Target::Fifo ||
                           (row.target == Target::HardLink && !lock);
      const bool full = row.target == Target::Disk0 || row.target == Target::Disk4 ||
                        row.target == Target::Disk12;
      FreeBytes = row.target == Target::Disk0    ? 0
                  : row.target == Target::Disk4  ? 4096
                  : row.target == Target::Disk12 ? 12288
                                                 : -1;
      const Outcome out = writer.write(name);
      FreeBytes = -1;

      // The lock holds without its process number: on a full disk, and in a
      // file with other names, which it never writes.
      const bool fails = refused || (full && !lock);
      EXPECT_EQ(out.ok, !fails) << out.reason;
      if (full && !lock) {
        EXPECT_NE(out.reason.find(std::strerror(ENOSPC)), std::string::npos) << out.reason;
      }
      if (row.target == Target::Symlink) {
        EXPECT_NE(out.reason.find("symbolic link"), std::string::npos) << out.reason;
      }
      if (row.target == Target::Fifo) {
        EXPECT_NE(out.reason.find("not a regular file"), std::string::npos) << out.reason;
      }
      if (row.target == Target::HardLink && !lock) {
        EXPECT_NE(out.reason.find("other names"), std::string::npos) << out.reason;
      }

      // Nobody's file changed: the one pointed to or linked, and the target
      // itself when the write failed.
      struct stat st {};
      if (row.target == Target::Symlink || row.target == Target::HardLink) {
        EXPECT_EQ(ReadText("c" + std::to_string(cell) + "/victim"), before);
      }
      if (row.target == Target::Symlink) {
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
      }
      if (row.target == Target::Fifo) {
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
      }
      if (full && !lock && existed && writer.name != std::string("journal")) {
        EXPECT_EQ(ReadText("c" + std::to_string(cell) + "/target"), before);
      }
      if (full && writer.name == std::string("journal")) {
        // The journal is begun anew; what failed leaves no half line.
        const std::string text = ReadText("c" + std::to_string(cell) + "/target");
        EXPECT_TRUE(text.empty() || text.back() == '\n') << text.size();
      }
      if (out.ok) {
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        if (!lock) {
          EXPECT_GT(st.st_size, 12288);
        }
        if (row.target == Target::Mode0600 && writer.name != std::string("journal")) {
          EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
      }
      // No temporary file is left behind.
      for (const auto& e : std::filesystem::directory_iterator(sub))
        EXPECT_FALSE(atomicfile::IsTempName(e.path().filename().string())) << e.path();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests at build time needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
