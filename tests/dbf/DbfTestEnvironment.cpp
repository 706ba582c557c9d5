// Start-up of the engine for every test of dbf_tests, as the program entry does it: the
// message texts are filled before the first test runs and released after the last.
#include <gtest/gtest.h>

#include "dbf/Dbf_str.h"

namespace {

class DbfEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { dbf::InitializeDbfStrings(); }
  void TearDown() override { dbf::FinalizeDbfStrings(); }
};

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DbfEnvironment);

}  // namespace
