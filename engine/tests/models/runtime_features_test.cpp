// The runtime capability catalogue: runtime roots, the module probe, the installed test, layer
// sizes, runtime management descriptors and layer activation on the module search path.

#include "ondara_sidecar/models/runtime_features.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "support/engine_home.hpp"

namespace ondara::sidecar::runtime_features {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Checks how runtime capabilities are located, detected, measured, described and put on the module
// search path, with marker folders standing for installed modules. A capability may come from its
// own layer below the runtime root or from modules found on the search path, and the tests move
// between the two by creating folders and changing that path. The path is shared by the whole
// process, so the fixture saves it before each test and restores it afterwards. The home folder
// here is read from the user database, because the default runtime root does not follow HOME.
fs::path database_home() { return ::getpwuid(::getuid())->pw_dir; }

class RuntimeFeaturesTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_path_ = module_search_path().entries(); }
  // Removes whatever is on the path now, then puts the saved list back in front. Emptying it first
  // matters: a test may have reordered or removed saved entries, and the saved order has to return
  // exactly.
  void TearDown() override {
    std::set<std::string> added;
    for (const std::string& entry : module_search_path().entries()) added.insert(entry);
    module_search_path().remove_entries(added);
    module_search_path().insert_front(saved_path_);
  }

  // A folder holding marker folders of the given modules.
  std::string modules_folder(const std::string& name, const std::vector<std::string>& modules) {
    const fs::path folder = home_.root() / name;
    for (const std::string& module : modules) test::write_text(folder / module / "MARKER", "x");
    // Makes the folder exist even when the module list is empty.
    fs::create_directories(folder);
    return folder.string();
  }

  // Mirrors the folder names of the two managed layers. Every id other than "tts-voxcpm" maps to
  // "omnivoice", so pass only one of those two ids.
  fs::path layer(const std::string& capability_id) {
    return home_.root() / "runtime" / (capability_id == "tts-voxcpm" ? "voxcpm" : "omnivoice");
  }

  test::TempEngineHome home_;
  // Declared after home_, since its initializer reads home_ and members are initialized in
  // declaration order.
  test::ScopedEnvironment runtime_dir_{
      {{"ONDARA_RUNTIME_DIR", (home_.root() / "runtime").string()}}};
  std::vector<std::string> saved_path_;
};

TEST_F(RuntimeFeaturesTest, RuntimeRoots) {
  {
    // A value of only spaces and tabs counts as unset, so with no data folder given either, the
    // root falls back to the default below the user's home.
    test::ScopedEnvironment blank(test::Environment{{"ONDARA_RUNTIME_DIR", "  \t "}},
                                  {"XDG_DATA_HOME"});
    EXPECT_EQ(managed_runtime_root_path("tts-omnivoice"),
              database_home() / ".local/share/Ondara/runtime/omnivoice");
  }
  {
    // The data folder of the platform, like the engine's other folders; a relative one is ignored.
    test::ScopedEnvironment data(test::Environment{{"XDG_DATA_HOME", "/elsewhere/data"}},
                                 {"ONDARA_RUNTIME_DIR"});
    EXPECT_EQ(managed_runtime_root_path("tts-omnivoice"),
              fs::path("/elsewhere/data/Ondara/runtime/omnivoice"));
    // Nested in the scope above, so it replaces "/elsewhere/data" for this one check.
    test::ScopedEnvironment relative(test::Environment{{"XDG_DATA_HOME", "data"}});
    EXPECT_EQ(managed_runtime_root_path("tts-omnivoice"),
              database_home() / ".local/share/Ondara/runtime/omnivoice");
  }
  {
    // Outer spaces are trimmed first, then "~" is expanded from HOME: " ~/x " becomes
    // "/elsewhere/home/x". An override follows HOME, while the default root does not.
    test::ScopedEnvironment tilde(
        test::Environment{{"ONDARA_RUNTIME_DIR", " ~/x "}, {"HOME", "/elsewhere/home"}});
    EXPECT_EQ(managed_runtime_root_path("tts-voxcpm"), fs::path("/elsewhere/home/x/voxcpm"));
  }
  {
    // A relative override is kept as it is, unlike a relative XDG_DATA_HOME, which is ignored.
    test::ScopedEnvironment relative(test::Environment{{"ONDARA_RUNTIME_DIR", "rel/dir"}});
    EXPECT_EQ(managed_capability_root("tts-omnivoice"), fs::path("rel/dir/omnivoice"));
  }
  {
    // HOME points elsewhere here, yet the expected root lies below the home folder of the user
    // database.
    test::ScopedEnvironment home(test::Environment{{"HOME", "/elsewhere/home"}},
                                 {"ONDARA_RUNTIME_DIR", "XDG_DATA_HOME"});
    EXPECT_EQ(managed_capability_site_packages("tts-voxcpm"),
              database_home() / ".local/share/Ondara/runtime/voxcpm/site-packages");
  }
  // The scopes above have ended, so the runtime folder set by the fixture applies again.
  EXPECT_EQ(managed_capability_marker_path("tts-voxcpm"), layer("tts-voxcpm") / "install.json");
  // The exception is caught by hand because its text is checked too; EXPECT_THROW would look only
  // at the type.
  try {
    managed_capability_marker_path("core");
    FAIL() << "core has no layer";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Unsupported managed runtime capability: core");
  }
}

TEST_F(RuntimeFeaturesTest, DependencyGroupsMapToCapabilities) {
  // No group and an empty group both mean the core runtime. The module probe treats these two
  // differently.
  EXPECT_EQ(managed_runtime_capability_id_for_dependency_group(std::nullopt), "core");
  EXPECT_EQ(managed_runtime_capability_id_for_dependency_group(""), "core");
  EXPECT_EQ(managed_runtime_capability_id_for_dependency_group("bundled-litellm"),
            "bundled-litellm");
  // The plural form wraps the same id in a list of one.
  EXPECT_EQ(managed_runtime_capability_ids_for_dependency_group("tts-voxcpm"),
            std::vector<std::string>{"tts-voxcpm"});
}

TEST_F(RuntimeFeaturesTest, ModuleProbe) {
  // The shipped marker is found on the seeded path.
  EXPECT_TRUE(bundled_dependency_group_importable("bundled-mlx-audio"));
  // No group needs no module, so the answer is true; an empty name is a group that cannot be
  // found, so it is false.
  EXPECT_TRUE(bundled_dependency_group_importable(std::nullopt));
  EXPECT_FALSE(bundled_dependency_group_importable(""));
  module_search_path().prepend(modules_folder("odd", {"odd-group"}));
  // A folder with exactly this name is on the path and the answer is still false, so a module
  // named like the group does not make this group importable.
  EXPECT_FALSE(bundled_dependency_group_importable("odd-group"));

  const std::vector<std::string> text = {
      "cn2an",    "espeakng_loader", "jieba", "num2words",    "phonemizer",
      "pypinyin", "pypinyin_dict",   "spacy", "spacy_pkuseg", "unidic_lite"};
  std::vector<std::string> without_spacy = text;
  // Erases only the element equal to "spacy"; "spacy_pkuseg" stays, leaving nine of the ten
  // modules.
  std::erase(without_spacy, "spacy");
  // The shipped assets carry some of these markers: probe this test's folders alone.
  module_search_path().remove_entries({saved_path_.begin(), saved_path_.end()});
  module_search_path().prepend(modules_folder("partial", without_spacy));
  // One missing module is enough to make the whole group unavailable.
  EXPECT_FALSE(bundled_dependency_group_importable("bundled-tts-text"));
  module_search_path().prepend(modules_folder("full", text));
  EXPECT_TRUE(bundled_dependency_group_importable("bundled-tts-text"));
}

TEST_F(RuntimeFeaturesTest, InstalledTest) {
  // The core runtime counts as installed although it has no layer folder.
  EXPECT_TRUE(runtime_capability_is_installed("core"));
  EXPECT_FALSE(runtime_capability_is_installed("tts-voxcpm"));
  // An unknown id is simply not installed; asking for its marker path would throw instead.
  EXPECT_FALSE(runtime_capability_is_installed("unknown"));
  EXPECT_TRUE(runtime_capability_is_installed("bundled-mlx-audio"));

  // A marker alone is no install; site-packages alone is.
  test::write_text(layer("tts-omnivoice") / "install.json", "{}");
  EXPECT_FALSE(runtime_capability_is_installed("tts-omnivoice"));
  // The folder is empty, so its presence alone decides and nothing inside it is looked at.
  fs::create_directories(layer("tts-voxcpm") / "site-packages");
  EXPECT_TRUE(runtime_capability_is_installed("tts-voxcpm"));

  // Modules found elsewhere: VoxCPM needs torch too.
  module_search_path().prepend(modules_folder("elsewhere", {"omnivoice"}));
  // The layer still holds only its marker, so this answer comes from the module on the search
  // path.
  EXPECT_TRUE(runtime_capability_is_installed("tts-omnivoice"));
  // Takes the layer away, because its site-packages folder would keep the capability installed
  // whatever the path holds.
  fs::remove_all(layer("tts-voxcpm"));
  module_search_path().prepend(modules_folder("vox-only", {"voxcpm"}));
  EXPECT_FALSE(runtime_capability_is_installed("tts-voxcpm"));
  // Torch lies in another folder than voxcpm: the needed modules may be spread over several path
  // entries.
  module_search_path().prepend(modules_folder("torch", {"torch"}));
  EXPECT_TRUE(runtime_capability_is_installed("tts-voxcpm"));
}

TEST_F(RuntimeFeaturesTest, InstalledSize) {
  // No layer folder gives no size at all, which callers must keep apart from the 0 of an empty
  // layer.
  EXPECT_EQ(managed_capability_installed_size_bytes("tts-voxcpm"), std::nullopt);
  fs::create_directories(layer("tts-voxcpm"));
  EXPECT_EQ(managed_capability_installed_size_bytes("tts-voxcpm"), 0);
  test::write_text(layer("tts-voxcpm") / "install.json", "12345");
  // Three bytes in a nested hidden file, so the sum has to go down into folders and must not skip
  // names that begin with a dot.
  test::write_text(layer("tts-voxcpm") / "site-packages" / "voxcpm" / ".hidden", "abc");
  // A link to a folder is not descended into; a link to a file counts; a broken link does not.
  test::write_text(home_.root() / "outside" / "big", std::string(1000, 'b'));
  fs::create_directory_symlink(home_.root() / "outside", layer("tts-voxcpm") / "folder-link");
  // The link counts with the 1000 bytes of its target, not with the length of the link itself.
  fs::create_symlink(home_.root() / "outside" / "big", layer("tts-voxcpm") / "file-link");
  fs::create_symlink(home_.root() / "missing", layer("tts-voxcpm") / "broken-link");
  // 5 for install.json, 3 for the hidden file and 1000 through the file link, 1008 in all. Going
  // into the folder link as well would count "big" twice and give 2008.
  EXPECT_EQ(managed_capability_installed_size_bytes("tts-voxcpm"), 5 + 3 + 1000);
}

TEST_F(RuntimeFeaturesTest, CapabilityIdsOfEntries) {
  struct Case {
    ordered_json entry;
    std::vector<std::string> ids;
  };
  // Next to a managed group in the list, a bundled group is dropped; named alone in
  // "dependency_group" it is kept. Repeats are not merged, and a single text counts as a list of
  // one. Values that are not texts are skipped, so {1, null} leaves nothing and "dependency_group"
  // decides. With neither key the entry belongs to "core".
  const std::vector<Case> cases = {
      {{{"required_dependency_groups", {"bundled-mlx-audio", "tts-omnivoice"}}}, {"tts-omnivoice"}},
      {{{"required_dependency_groups", {"tts-omnivoice", "tts-voxcpm"}}},
       {"tts-omnivoice", "tts-voxcpm"}},
      {{{"required_dependency_groups", {"tts-omnivoice", "tts-omnivoice"}}},
       {"tts-omnivoice", "tts-omnivoice"}},
      {{{"required_dependency_groups", "tts-voxcpm"}}, {"tts-voxcpm"}},
      {{{"required_dependency_groups", {1, nullptr}}, {"dependency_group", "tts-voxcpm"}},
       {"tts-voxcpm"}},
      {{{"dependency_group", "bundled-mlx-audio"}}, {"bundled-mlx-audio"}},
      {ordered_json::object(), {"core"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runtime_capability_ids_for_entry(c.entry), c.ids) << c.entry.dump();
  }
}

TEST_F(RuntimeFeaturesTest, Descriptors) {
  // A descriptor speaks of one managed capability. An entry that needs two, only a bundled group
  // or just the core runtime gets null.
  EXPECT_TRUE(runtime_management_descriptor_for_entry(
                  {{"required_dependency_groups", {"tts-omnivoice", "tts-voxcpm"}}})
                  .is_null());
  EXPECT_TRUE(runtime_management_descriptor_for_entry({{"dependency_group", "bundled-mlx-audio"}})
                  .is_null());
  EXPECT_TRUE(runtime_management_descriptor_for_entry(ordered_json::object()).is_null());

  // The bundled group is left out, so one managed capability remains and a descriptor is made.
  const ordered_json missing = runtime_management_descriptor_for_entry(
      {{"required_dependency_groups", {"bundled-mlx-audio", "tts-omnivoice"}}});
  const ordered_json expected = {
      {"capability_id", "tts-omnivoice"},
      {"required_capability_ids", {"tts-omnivoice"}},
      {"installed_capability_ids", ordered_json::array()},
      {"missing_capability_ids", {"tts-omnivoice"}},
      {"title", "OmniVoice Runtime"},
      {"description", "On-demand OmniVoice speech runtime and dependencies."},
      {"bundled", false},
      {"download_policy", "prompt_on_first_use"},
      {"install_scope", "managed_data"},
      {"managed_runtime_root", layer("tts-omnivoice").string()},
      {"configuration_source", "managed_runtime_install"},
      {"installed_size_bytes", nullptr},
      {"approximate_missing_size_bytes", 1271902208}};
  // The dumped texts are compared, so the order of the keys is checked along with the values.
  EXPECT_EQ(missing.dump(), expected.dump());

  // The capability is missing here, but no estimate is known for it, so the field is null rather
  // than 0.
  EXPECT_TRUE(runtime_management_descriptor_for_entry({{"dependency_group", "tts-voxcpm"}})
                  .at("approximate_missing_size_bytes")
                  .is_null());
  // Creates site-packages, which makes the capability installed, and the four bytes of the file
  // become its installed size.
  test::write_text(layer("tts-voxcpm") / "site-packages" / "voxcpm" / "MARKER", "1234");
  const ordered_json installed =
      runtime_management_descriptor_for_entry({{"dependency_group", "tts-voxcpm"}});
  EXPECT_EQ(installed.at("installed_capability_ids"), ordered_json({"tts-voxcpm"}));
  EXPECT_EQ(installed.at("missing_capability_ids"), ordered_json::array());
  EXPECT_EQ(installed.at("installed_size_bytes"), 4);
  EXPECT_TRUE(installed.at("approximate_missing_size_bytes").is_null());

  // Found without a layer: installed, no size.
  fs::remove_all(layer("tts-voxcpm"));
  // Both modules are needed for this capability to count as installed without its layer.
  module_search_path().prepend(modules_folder("found", {"voxcpm", "torch"}));
  const ordered_json found =
      runtime_management_descriptor_for_entry({{"dependency_group", "tts-voxcpm"}});
  EXPECT_EQ(found.at("installed_capability_ids"), ordered_json({"tts-voxcpm"}));
  // There is no layer folder to measure, so the size is null although the capability is installed.
  EXPECT_TRUE(found.at("installed_size_bytes").is_null());
}

TEST_F(RuntimeFeaturesTest, Activation) {
  const std::string omni = (layer("tts-omnivoice") / "site-packages").string();
  const std::string vox = (layer("tts-voxcpm") / "site-packages").string();
  EXPECT_TRUE(activate_runtime_capability_paths({"tts-omnivoice"}).empty());  // no layer yet
  // Activation looks only for the site-packages folder, so empty folders are enough for this test.
  fs::create_directories(omni);
  fs::create_directories(vox);

  // A copy of the path, used below to show that the calls between leave it untouched.
  const auto before = module_search_path().entries();
  // With the second argument false nothing is activated, even though the folder exists and
  // prioritizing is asked for.
  EXPECT_TRUE(
      activate_managed_runtime_paths(std::vector<std::string>{"tts-voxcpm"}, false, true).empty());
  // The core runtime has no layer, so there is no folder to add and no error either.
  EXPECT_TRUE(activate_runtime_capability_paths({"core"}).empty());
  EXPECT_EQ(module_search_path().entries(), before);

  // Appending: repeats handled twice, added once.
  EXPECT_EQ(
      activate_managed_runtime_paths(std::vector<std::string>{"tts-omnivoice", "tts-omnivoice"}),
      (std::vector<std::string>{omni, omni}));
  auto entries = module_search_path().entries();
  // The returned list names the folder once for each request, while the path itself holds it a
  // single time.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), omni), 1);
  EXPECT_EQ(entries.back(), omni);
  // Without prioritize a present folder keeps its place and is still listed.
  module_search_path().append_if_absent("/tail");
  EXPECT_EQ(activate_managed_runtime_paths(std::vector<std::string>{"tts-omnivoice"}),
            std::vector<std::string>{omni});
  // The folder was already present, so it was not moved behind "/tail".
  EXPECT_EQ(module_search_path().entries().back(), "/tail");

  // Everything, prioritized: VoxCPM ends first, OmniVoice second, each once.
  EXPECT_EQ(activate_managed_runtime_paths(std::nullopt, true, true),
            (std::vector<std::string>{omni, vox}));
  // The earlier list is a copy and does not follow changes to the path, so it is read again.
  entries = module_search_path().entries();
  // Stops the test before the two index accesses if the path is too short.
  ASSERT_GE(entries.size(), 2u);
  // Each folder is moved to the front in turn: after OmniVoice the path starts with omni, and
  // after VoxCPM it starts with vox, omni. The returned list keeps the order of handling, so it
  // reads the other way round.
  EXPECT_EQ(entries[0], vox);
  EXPECT_EQ(entries[1], omni);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), omni), 1);
  EXPECT_EQ(activate_runtime_capability_paths({"tts-omnivoice"}), std::vector<std::string>{omni});
  // This call puts its folder first as well, moving omni ahead of vox.
  EXPECT_EQ(module_search_path().entries().front(), omni);
}

TEST_F(RuntimeFeaturesTest, ModuleTableImportsFromTheSearchPathAndKeepsItsEntries) {
  // The first folder has "pkg" only as the parent of "sub", while the second has "pkg" without
  // "sub"; the later checks tell by this which entry served an import.
  const std::string first = modules_folder("first", {"pkg/sub"});
  const std::string second = modules_folder("second", {"pkg", "other"});
  // The given order is kept, so the first folder is searched before the second.
  module_search_path().insert_front({first, second});
  ModuleTable table;
  const Module sub = table.import_module("pkg.sub");
  ASSERT_TRUE(sub);
  // Only marker files were written, so the file name is derived from the folder and does not show
  // that an __init__.py exists.
  EXPECT_EQ(sub->file, (fs::path(first) / "pkg" / "sub" / "__init__.py").string());
  EXPECT_EQ(std::get<std::vector<std::string>>(*sub->search_path),
            std::vector<std::string>{(fs::path(first) / "pkg" / "sub").string()});
  // An entry comes back whatever the search path says now.
  module_search_path().remove_entries({first});
  EXPECT_EQ(table.import_module("pkg.sub"), sub);
  // "pkg" was not entered along with "pkg.sub", so it is searched for only now, and with the first
  // folder gone the second one supplies it.
  EXPECT_EQ(*table.import_module("pkg")->file, (fs::path(second) / "pkg" / "__init__.py").string());
  // Empty name parts are refused even when the rest is known: "pkg." fails although "pkg" is in
  // the table.
  for (const char* missing : {"absent", "pkg.", "..", "pkg..sub", ""}) {
    EXPECT_THROW(table.import_module(missing), ModuleImportError) << missing;
  }
  const std::vector<std::string> order = [&] {
    std::vector<std::string> names;
    for (const auto& [name, module] : table.snapshot()) names.push_back(name);
    return names;
  }();
  // Entries are listed in the order of their first import, not by name, and the failed imports
  // left none behind.
  EXPECT_EQ(order, (std::vector<std::string>{"pkg.sub", "pkg"}));
  EXPECT_TRUE(table.erase("pkg.sub"));
  EXPECT_FALSE(table.erase("pkg.sub"));
  // With its entry erased the module is searched for again, and the remaining folder has no "sub"
  // below "pkg".
  EXPECT_THROW(table.import_module("pkg.sub"), ModuleImportError);
  // Permissions do not stop root, so this part runs only for other users. A folder that cannot be
  // examined gives a different error type from a module that is absent.
  if (::geteuid() != 0) {
    fs::permissions(fs::path(second) / "other", fs::perms::none);
    EXPECT_THROW(table.import_module("other"), ModuleOSError);
    // Gives the rights back so the folder can be opened and removed again.
    fs::permissions(fs::path(second) / "other", fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace ondara::sidecar::runtime_features
