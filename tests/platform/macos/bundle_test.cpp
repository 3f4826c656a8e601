// Bundles: a *.component folder read from disk, found by identifier, its resources and code.

#include "cf_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Creates the parent folders first so nested paths such as Resources/fonts can be written in one
// call. The stream is a temporary, so the file is flushed and closed before the function returns.
// Binary mode keeps the content bytes exactly as given.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Builds an Info.plist whose root dictionary has exactly three keys: CFBundleExecutable,
// CFBundleIdentifier and AudioComponents. CreateReadsTheInfoDictionary expects that count of 3.
// The executable name TestCode must match the file SetUp copies into Contents/MacOS, or no code
// can be loaded.
std::string infoPlist(const std::string& identifier) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleExecutable</key>\n\t<string>TestCode</string>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>" +
           identifier +
           "</string>\n"
           "\t<key>AudioComponents</key>\n\t<array>\n\t\t<dict>\n"
           "\t\t\t<key>type</key>\n\t\t\t<string>aufx</string>\n"
           "\t\t\t<key>factoryFunction</key>\n\t\t\t<string>Quorvaltimen_Factory</string>\n"
           "\t\t\t<key>version</key>\n\t\t\t<integer>65792</integer>\n"
           "\t\t</dict>\n\t</array>\n"
           "</dict>\n</plist>\n";
}

// The final true marks the URL as a directory. The temporary string from makeString lives until
// the end of the full expression, so it outlives the URL creation call.
CFPtr<CFURLRef> urlOf(const fs::path& path) {
    return CFPtr<CFURLRef>(
        CFURLCreateWithFileSystemPath(nullptr, makeString(path.c_str()).get(), kCFURLPOSIXPathStyle, true));
}

// Copies the URL's POSIX path out and converts it. This yields an empty string whenever
// toStdString cannot get a direct UTF-8 pointer.
std::string pathOf(CFURLRef url) {
    CFPtr<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
    return toStdString(path.get());
}

// A temporary X.component with an Info.plist, resources and the test bundle's code. Bundles stay
// known for the whole process, so each fixture uses its own folder and identifier.
class BundleFolder : public testing::Test {
  protected:
    void SetUp() override {
        // The counter is shared by every fixture in the process, and the process id is combined
        // with it. So no two tests in this run, and no two test processes running at once, share a
        // folder or an identifier.
        static std::atomic<int> counter{0};
        const std::string unique = std::to_string(::getpid()) + "-" + std::to_string(counter++);
        root = fs::temp_directory_path() / ("qv-bundle-test-" + unique);
        bundlePath = root / "Test.component";
        identifier = "com.example.bundle-test." + unique;
        writeFile(bundlePath / "Contents/Info.plist", infoPlist(identifier));
        writeFile(bundlePath / "Contents/Resources/knob.svg", "<svg/>");
        writeFile(bundlePath / "Contents/Resources/fonts/Roboto-Regular.ttf", "font");
        fs::create_directories(bundlePath / "Contents/MacOS");
        // copy_file fails if the target already exists, which cannot happen because every test
        // starts from a new root.
        fs::copy_file(TEST_BUNDLE_CODE, bundlePath / "Contents/MacOS/TestCode");
    }
    // Removing the whole root also deletes the extra .component folders that
    // FolderWithoutAReadableInfoPlistGivesNoBundle creates beside Test.component.
    void TearDown() override { fs::remove_all(root); }

    // Returns the reference made by CFBundleCreate, which the caller owns and must release. Most
    // tests hand it straight to a CFPtr.
    CFBundleRef open() { return CFBundleCreate(nullptr, urlOf(bundlePath).get()); }

    fs::path root;
    fs::path bundlePath;
    std::string identifier;
};

TEST_F(BundleFolder, CreateReadsTheInfoDictionary) {
    CFPtr<CFBundleRef> bundle(open());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(toStdString(CFBundleGetIdentifier(bundle.get())), identifier);
    // Three is the number of top-level keys written by infoPlist; an extra or dropped key would
    // change it.
    EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle.get())), 3);
    auto components =
        static_cast<CFArrayRef>(CFBundleGetValueForInfoDictionaryKey(bundle.get(), CFSTR("AudioComponents")));
    ASSERT_EQ(CFGetTypeID(components), CFArrayGetTypeID());
    auto entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(components, 0));
    EXPECT_EQ(toStdString(static_cast<CFStringRef>(CFDictionaryGetValue(entry, CFSTR("factoryFunction")))),
              "Quorvaltimen_Factory");
    EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(bundle.get(), CFSTR("Missing")), nullptr);
    CFPtr<CFURLRef> url(CFBundleCopyBundleURL(bundle.get()));
    // The expectation canonicalises the temporary path too, because the bundle is expected to
    // report its folder with symbolic links resolved.
    EXPECT_EQ(pathOf(url.get()), fs::canonical(bundlePath).string());
}

TEST_F(BundleFolder, IsFoundByIdentifierAfterItsCreatorReleasedIt) {
    CFBundleRef bundle = open();
    ASSERT_NE(bundle, nullptr);
    // The pointer is kept only for comparison after the creator's reference is dropped. The lookup
    // below must still return this same object, so the bundle list has to hold its own reference.
    CFRelease(bundle);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(makeString(identifier.c_str()).get()), bundle);
    // An identifier that no bundle declares gives null rather than some other bundle.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.example.nobody")), nullptr);
}

TEST_F(BundleFolder, OpeningTheSameFolderAgainGivesTheSameBundle) {
    CFPtr<CFBundleRef> first(open());
    // A trailing slash gives a URL with different text for the same folder, so a match by URL
    // string alone would fail this test.
    auto withSlash = urlOf(bundlePath.string() + "/");
    CFPtr<CFBundleRef> second(CFBundleCreate(nullptr, withSlash.get()));
    // Both CFPtrs release their bundle, so the second CFBundleCreate must hand back an added
    // reference to the existing object.
    EXPECT_EQ(first.get(), second.get());
}

TEST_F(BundleFolder, ResourcesAreFoundOnlyWhenTheFileExists) {
    CFPtr<CFBundleRef> bundle(open());
    struct Case {
        const char* name;
        const char* type;
        const char* subDirectory;
        const char* expectedTail; // nullptr: not found
    };
    // The cases cover a name plus a type, a name that already carries the extension with no type,
    // and a file in a subdirectory. They also cover that same file looked up without its
    // subdirectory, which shows the search does not descend into folders. The last two are a name
    // with one extra character and an existing name with the wrong extension.
    const Case cases[] = {
        {"knob", "svg", nullptr, "Contents/Resources/knob.svg"},
        {"knob.svg", nullptr, nullptr, "Contents/Resources/knob.svg"},
        {"Roboto-Regular", "ttf", "fonts", "Contents/Resources/fonts/Roboto-Regular.ttf"},
        {"Roboto-Regular", "ttf", nullptr, nullptr},
        {"knobD", "svg", nullptr, nullptr},
        {"knob", "png", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto name = makeString(c.name);
        CFPtr<CFStringRef> type(c.type ? CFStringCreateWithCString(nullptr, c.type, kCFStringEncodingUTF8)
                                       : nullptr);
        CFPtr<CFStringRef> sub(c.subDirectory
                                   ? CFStringCreateWithCString(nullptr, c.subDirectory, kCFStringEncodingUTF8)
                                   : nullptr);
        CFPtr<CFURLRef> url(CFBundleCopyResourceURL(bundle.get(), name.get(), type.get(), sub.get()));
        if (c.expectedTail == nullptr) {
            EXPECT_EQ(url, nullptr) << c.name;
        } else {
            ASSERT_NE(url, nullptr) << c.name;
            // The expected path is the canonical bundle folder plus the tail, matching how the
            // bundle URL itself is reported.
            EXPECT_EQ(pathOf(url.get()), (fs::canonical(bundlePath) / c.expectedTail).string());
            char buffer[4096];
            // Passing true resolves the URL against any base. Then fs::exists confirms that the
            // returned URL names a real file and not just a well-formed path.
            EXPECT_TRUE(CFURLGetFileSystemRepresentation(url.get(), true, reinterpret_cast<UInt8*>(buffer),
                                                         sizeof buffer));
            EXPECT_TRUE(fs::exists(buffer));
        }
    }
}

TEST_F(BundleFolder, FolderWithoutAReadableInfoPlistGivesNoBundle) {
    struct Case {
        const char* name;
        const char* infoPlist; // nullptr: none written
    };
    // Each case gets its own folder under root, named after the case. The cases are a missing
    // Info.plist, a dictionary whose key has no value, and a property list whose root is an array,
    // not a dictionary.
    const Case cases[] = {
        {"no Info.plist", nullptr},
        {"malformed", "<plist><dict><key>a</key></dict></plist>"},
        {"root is not a dict", "<plist><array/></plist>"},
    };
    for (const auto& c : cases) {
        const fs::path folder = root / (std::string(c.name) + ".component");
        fs::create_directories(folder / "Contents");
        if (c.infoPlist != nullptr)
            writeFile(folder / "Contents/Info.plist", c.infoPlist);
        EXPECT_EQ(CFBundleCreate(nullptr, urlOf(folder).get()), nullptr) << c.name;
    }
    // This folder is never created, so the missing folder itself must also give no bundle.
    EXPECT_EQ(CFBundleCreate(nullptr, urlOf(root / "absent.component").get()), nullptr);
}

TEST_F(BundleFolder, CodeIsLoadedFromContentsMacOSAndSharesTheBundleList) {
    CFPtr<CFBundleRef> bundle(open());
    // The symbol is looked up in the code copied from TEST_BUNDLE_CODE. It is cast to a
    // no-argument function returning int, and calling it must return 42.
    auto answer = reinterpret_cast<int (*)()>(
        CFBundleGetFunctionPointerForName(bundle.get(), CFSTR("TestBundleAnswer")));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // An unknown symbol name gives null rather than failing the bundle.
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle.get(), CFSTR("NoSuchFunction")), nullptr);

    // The bundle's code links the same platform library, so it finds the bundle the host opened.
    auto find = reinterpret_cast<CFBundleRef (*)(CFStringRef)>(
        CFBundleGetFunctionPointerForName(bundle.get(), CFSTR("TestBundleFindBundle")));
    ASSERT_NE(find, nullptr);
    // The identifier string is made here, separately from the one in the bundle. The bundle code
    // must still return the very pointer the host holds, which shows both sides see one bundle
    // list.
    EXPECT_EQ(find(makeString(identifier.c_str()).get()), bundle.get());
}

} // namespace
