// The image folder's clean-up rule on a listed folder standing in for the host's.
#include "core/image_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovalux {
namespace {

// A host folder over a fixed list of names. next steps a cursor through the list, and is and
// remove act on the name under the cursor. remove only records the name in removed and leaves the
// listing as it was.
class ListedFolder final : public ImageFolderHost {
public:
    explicit ListedFolder(std::vector<std::string> names) : names_(std::move(names)) {}
    std::size_t list() override { return names_.size(); }
    bool next() override { return ++at_ < names_.size(); }
    bool is(std::string_view name) override { return names_[at_] == name; }
    void remove() override { removed.push_back(names_[at_]); }

    std::vector<std::string> removed;

private:
    std::vector<std::string> names_;
    // Starts one before the first name: the first next() wraps it by unsigned overflow to 0, the
    // first index.
    std::size_t at_ = static_cast<std::size_t>(-1);
};

std::vector<std::string> folder_of(std::size_t n) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) names.push_back("snap" + std::to_string(i) + ".jpg");
    return names;
}

TEST(ImageFolder, LeftAloneUpToTheLimit) {
    ListedFolder folder(folder_of(kAiImageFolderLimit));
    clean_image_folder(folder);
    EXPECT_TRUE(folder.removed.empty());
}

TEST(ImageFolder, AboveTheLimitAllButTheKeptImagesGoInListingOrder) {
    std::vector<std::string> names = folder_of(kAiImageFolderLimit);
    names.insert(names.begin() + 3, "irImage2.jpg");
    names.push_back("LaserIrImage1.jpg");
    names.push_back("laseririmage1.jpg");  // the case counts
    ListedFolder folder(names);
    clean_image_folder(folder);
    // The folder holds limit + 3 names, and irImage2.jpg and LaserIrImage1.jpg stay, so limit + 1
    // names go. The lowercase copy goes too, since the match is case sensitive.
    ASSERT_EQ(folder.removed.size(), kAiImageFolderLimit + 1);
    EXPECT_EQ(folder.removed.front(), "snap0.jpg");
    // irImage2.jpg sits at index 3 and is skipped, so snap3.jpg is the fourth name removed.
    EXPECT_EQ(folder.removed[3], "snap3.jpg");
    EXPECT_EQ(folder.removed.back(), "laseririmage1.jpg");
}

}  // namespace
}  // namespace tovalux
