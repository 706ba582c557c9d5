// The virtual press: how it finds requests in the byte stream, the replies and their faults,
// archive files, and the generated archives that the demo press serves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "ftdi/VirtualPress.h"
#include "rtl/AnsiString.h"

namespace {

using ftdi::TVirtualPress;

// The checksum is taken over the payload alone, before the two bytes are appended, and goes out
// low byte first. Replies carry theirs high byte first, so this helper cannot be used to build an
// expected reply. A one-byte payload such as {0x30} becomes a 3-byte request.
std::vector<std::uint8_t> Request(std::vector<std::uint8_t> payload) {
  std::uint16_t crc = ftdi::PressCrc16(payload.data(), payload.size());
  payload.push_back(std::uint8_t(crc));
  payload.push_back(std::uint8_t(crc >> 8));
  return payload;
}

TEST(VirtualPress, FindsRequestsAcrossChunksAndAfterNoise) {
  TVirtualPress press(ftdi::GenerateArchive(1, 4, 2));
  auto counts = Request({0x30});
  auto identify = Request({0x11, 0x00});
  // With these 4 bytes in front, the count request lies at offsets 4 to 6 and the identify request
  // at 7 to 10.
  std::vector<std::uint8_t> stream = {0x99, 0x30, 0x00, 0x00};  // noise, a frame with a bad CRC
  stream.insert(stream.end(), counts.begin(), counts.end());
  stream.insert(stream.end(), identify.begin(), identify.end());
  std::vector<std::vector<std::uint8_t>> replies;
  // The 11 bytes arrive as pieces of 3, 3, 3 and 2, so both requests are split between two calls.
  // The press has to keep an unfinished request from one call to the next, and has to move past
  // the bad frame without swallowing the good one behind it.
  for (std::size_t i = 0; i < stream.size(); i += 3) {  // three bytes at a time
    auto r = press.Receive(stream.data() + i, std::min<std::size_t>(3, stream.size() - i));
    replies.insert(replies.end(), r.begin(), r.end());
  }
  ASSERT_EQ(replies.size(), 2u);
  // The counts follow the command byte high byte first: 4 main records as 00 04, 2 additional ones
  // as 00 02. The checksum covers those 5 bytes.
  EXPECT_EQ(replies[0], (std::vector<std::uint8_t>{0x30, 0x00, 0x04, 0x00, 0x02,
                                                   std::uint8_t(ftdi::PressCrc16(replies[0].data(), 5) >> 8),
                                                   std::uint8_t(ftdi::PressCrc16(replies[0].data(), 5))}));
  EXPECT_EQ(replies[1].size(), 45u);
  // Neither the noise byte nor the frame with the bad checksum counts as a request.
  EXPECT_EQ(press.Requests, 2u);
  // The name takes one byte per letter, so its 15 letters are exactly the 15 bytes from offset 19.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(replies[1].data() + 19), 15), std::string("Велтакомпромтек"_a));
}

TEST(VirtualPress, CellRepliesCarryTheRecordAndFurtherBytes) {
  TVirtualPress press(ftdi::GenerateArchive(5, 3, 3));
  // Bytes 1 and 2 give the cell number, high byte first and counted from 1, so cell 2 is
  // Additional[1]; the last byte, 1, selects the additional archive. The length 6 is the 4 payload
  // bytes plus the checksum.
  auto replies = press.Receive(Request({0x31, 0x00, 0x02, 0x01}).data(), 6);
  ASSERT_EQ(replies.size(), 1u);
  const auto& r = replies[0];
  // 69 bytes are 1 command byte, 47 of the record, 19 further bytes and 2 of checksum.
  ASSERT_EQ(r.size(), 69u);
  EXPECT_EQ(r[0], 0x31);
  EXPECT_TRUE(std::equal(press.Archive.Additional[1].begin(), press.Archive.Additional[1].end(), r.begin() + 1));
  for (std::size_t i = 48; i < 67; ++i) EXPECT_EQ(r[i], TVirtualPress::FurtherByte(i));
  std::uint16_t crc = ftdi::PressCrc16(r.data(), 67);
  EXPECT_EQ(r[67], crc >> 8);
  EXPECT_EQ(r[68], crc & 0xFF);
  // A cell the archive does not hold reads as zeros.
  auto empty = press.Receive(Request({0x31, 0x27, 0x0F, 0x00}).data(), 6);
  // 0x270F is cell 9999, far past the 3 records generated. The request is still answered, and only
  // the 47 record bytes are expected to be zero, not the further bytes.
  EXPECT_TRUE(std::all_of(empty[0].begin() + 1, empty[0].begin() + 48, [](std::uint8_t b) { return b == 0; }));
}

TEST(VirtualPress, FaultsShapeTheReply) {
  auto req = Request({0x30});
  TVirtualPress good;
  auto valid = good.Receive(req.data(), req.size()).at(0);
  struct Case {
    ftdi::TPressFaults Faults;
    std::size_t Replies, Size;
  } cases[] = {
      {{.NoReply = true}, 0, 0},
      {{.CrcLowFirst = true}, 1, 7},
      {{.ExtraByte = true}, 1, 8},
      {{.WrongCommandByte = true}, 1, 7},
  };
  for (const auto& c : cases) {
    // A new press for each case keeps one fault from carrying over into the next.
    TVirtualPress press;
    press.Faults = c.Faults;
    auto replies = press.Receive(req.data(), req.size());
    ASSERT_EQ(replies.size(), c.Replies);
    // Without a reply there is no element 0 to look at.
    if (!c.Replies) continue;
    EXPECT_EQ(replies[0].size(), c.Size);
    // The extra byte follows a valid frame; the other faults spoil the frame itself.
    EXPECT_EQ(std::vector<std::uint8_t>(replies[0].begin(), replies[0].begin() + 7) == valid, c.Faults.ExtraByte);
  }
}

TEST(ArchiveFile, RoundTripsAndRefusesDamage) {
  // The process id in the folder name keeps test runs going on at the same time out of each
  // other's files.
  auto dir = std::filesystem::temp_directory_path() / ("klv-archive-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "a.bin").string();
  auto archive = ftdi::GenerateArchive(9, 7, 3);
  ASSERT_TRUE(ftdi::SaveArchiveFile(path, archive, nullptr));
  ftdi::TPressArchive back;
  ASSERT_TRUE(ftdi::LoadArchiveFile(path, back, nullptr));
  EXPECT_EQ(back.Main, archive.Main);
  EXPECT_EQ(back.Additional, archive.Additional);
  // One byte short is enough for the file to be refused.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
  std::string error;
  EXPECT_FALSE(ftdi::LoadArchiveFile(path, back, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(back.Main, archive.Main) << "a failed load leaves the archive as it was";
  EXPECT_FALSE(ftdi::LoadArchiveFile((dir / "missing").string(), back, &error));
  std::filesystem::remove_all(dir);
}

TEST(GeneratedArchive, IsRepeatableAndPlausible) {
  EXPECT_EQ(ftdi::GenerateArchive(3, 20, 5).Main, ftdi::GenerateArchive(3, 20, 5).Main);
  EXPECT_NE(ftdi::GenerateArchive(3, 20, 5).Main, ftdi::GenerateArchive(4, 20, 5).Main);
  auto demo = ftdi::MakeDemoArchive();
  EXPECT_GE(demo.Main.size() + demo.Additional.size(), 24u);
  EXPECT_LE(demo.Main.size() + demo.Additional.size(), 60u);
  auto big = ftdi::GenerateArchive(11, 600, 200);
  std::set<int> materials, shapes, kinds;
  // Numbers inside a record are stored low byte first, unlike the counts and cell numbers on the
  // wire: 39 30 00 00 reads as 0x3039, which is 12345.
  auto u32 = [](const ftdi::TPressRecord& r, int at) {
    return std::uint32_t(r[at]) | std::uint32_t(r[at + 1]) << 8 | std::uint32_t(r[at + 2]) << 16 |
           std::uint32_t(r[at + 3]) << 24;
  };
  for (const auto* records : {&big.Main, &big.Additional}) {
    for (const auto& r : *records) {
      materials.insert(r[2]);
      shapes.insert(r[3]);
      kinds.insert(r[4]);
      ASSERT_LE(r[2], 13);
      ASSERT_LE(r[3], 1);
      ASSERT_LE(r[4], 5);
      ASSERT_GE(r[1], 1);
      ASSERT_LE(r[1], 3);
      ASSERT_GT(u32(r, 5), 0u);
      ASSERT_GT(u32(r, 17), 0u);
      ASSERT_GT(u32(r, 21), 0u);
      ASSERT_TRUE(r[27] >= 1 && r[27] <= 3);
      ASSERT_LT(u32(r, 32), 100000u);
      ASSERT_LT(r[36], 60);
      ASSERT_LT(r[37], 60);
      ASSERT_LT(r[38], 24);
      ASSERT_TRUE(r[39] >= 1 && r[39] <= 31);
      ASSERT_TRUE(r[40] >= 1 && r[40] <= 12);
      ASSERT_TRUE(r[42] == 4 || r[42] == 5);
      // Both sides are truth values: the number at offset 43 must be above zero in each additional
      // record and zero in each main one.
      ASSERT_EQ(u32(r, 43) > 0, records == &big.Additional) << "work only in the additional archive";
    }
  }
  // Together with the upper limits checked in the loop, the set sizes prove that each value from 0
  // to 13, 0 to 1 and 0 to 5 turns up; 800 records give the generator room for that.
  EXPECT_EQ(materials.size(), 14u);
  EXPECT_EQ(shapes.size(), 2u);
  EXPECT_EQ(kinds.size(), 6u);
}

}  // namespace
