// When the private folder is made and removed, against a scripted platform:
// each Make gives the next of a list of answers (an empty one is a failure).
#include "toolkit/private_folder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kloverta {
namespace {

struct FolderCase {
  const char* name;
  std::vector<std::string> answers;  // what each Make returns, in turn
  std::string calls;                 // 'G' Get, 'D' Drop, 'C' Close, in order
  std::vector<std::string> got;      // what each Get returned
  int made;                          // how often Make was asked
  std::vector<std::string> removed;  // by the end, the PrivateFolderOwner gone
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class PrivateFolderOwnerTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(PrivateFolderOwnerTest, MadeOnFirstUseKeptAndRemoved) {
  const FolderCase& c = GetParam();
  int made = 0;
  std::vector<std::string> removed;
  std::vector<std::string> got;
  {
    PrivateFolderOwner folder(
        [&]() -> std::filesystem::path {
          if (made == static_cast<int>(c.answers.size())) {
            ADD_FAILURE() << "made once too often";
            return {};
          }
          return c.answers[made++];
        },
        [&](const std::filesystem::path& path) { removed.push_back(path.string()); });
    for (char call : c.calls) {
      if (call == 'G') got.push_back(folder.Get().string());
      if (call == 'D') folder.Drop();
      if (call == 'C') folder.Close();
    }
  }
  EXPECT_EQ(got, c.got);
  EXPECT_EQ(made, c.made);
  EXPECT_EQ(removed, c.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, PrivateFolderOwnerTest,
    ::testing::Values(
        FolderCase{"never_asked_for", {}, "", {}, 0, {}},
        FolderCase{"made_once_and_kept", {"/t/a"}, "GGG", {"/t/a", "/t/a", "/t/a"}, 1, {"/t/a"}},
        FolderCase{"failure_is_tried_again", {"", "/t/a"}, "GGG", {"", "/t/a", "/t/a"}, 2, {"/t/a"}},
        FolderCase{"failing_every_time_leaves_nothing", {"", "", ""}, "GGG", {"", "", ""}, 3, {}},
        FolderCase{"dropped_then_made_anew", {"/t/a", "/t/b"}, "GDGG", {"/t/a", "/t/b", "/t/b"}, 2, {"/t/a", "/t/b"}},
        FolderCase{"dropped_twice_removed_once", {"/t/a"}, "GDD", {"/t/a"}, 1, {"/t/a"}},
        FolderCase{"drop_before_any_removes_nothing", {"/t/a"}, "DG", {"/t/a"}, 1, {"/t/a"}},
        FolderCase{"closed_removes_and_makes_no_more", {"/t/a"}, "GCGG", {"/t/a", "", ""}, 1, {"/t/a"}},
        FolderCase{"closed_before_first_use", {}, "CG", {""}, 0, {}},
        FolderCase{"closed_after_a_failure", {""}, "GCG", {"", ""}, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kloverta
