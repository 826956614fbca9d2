/*
 * Fakes of the system services for tests: they answer from data the test sets up and write most
 * calls to a journal as lines of text. Registry, shortcuts and profile files live in maps, so what
 * the code under test writes can be read back by later calls. The process control starts nothing,
 * but it does open, read and delete real files. ScopedFakeServices ties the fakes to one journal,
 * installs them in app::Services() and puts the former services back when it is destroyed.
 */
#include "tests/support/fake_services.h"

#include <cstdlib>

#include "app/base/codepage.h"

namespace testsupport {

namespace {

std::string U8(std::u16string_view text) {
    return app::Utf16ToUtf8(text);
}

// A fake used without a journal still works; its lines are dropped.
void Append(Journal* journal, const std::string& line) {
    if (journal != nullptr) {
        journal->push_back(line);
    }
}

}  // namespace

// Opens no window and returns the preset answer at once. The journal gets only the text; caption,
// flags and owner are kept in `shown`.
int RecordingMessageBox::Show(void* owner, const char16_t* text, const char16_t* caption,
                              unsigned flags) {
    shown.push_back({U8(text), U8(caption), flags, owner});
    Append(journal, "box " + shown.back().text);
    return answer;
}

std::u16string FakeModuleInfo::ModuleFileName() {
    // The hook runs before `path` is read, so a test can change the path from inside it.
    if (onModuleFileName) {
        onModuleFileName();
    }
    if (path.empty() && real != nullptr) {
        return real->ModuleFileName();
    }
    return path;
}

void FakeRegistry::Note(const std::string& line) {
    Append(journal, "registry " + line);
}

// A handle is the key's position in handles_ counted from 1, which leaves 0 free to mean failure.
// Opening the same key twice gives two handles, and openKeys counts both.
app::RegistryKey FakeRegistry::Handle(const KeyName& key) {
    handles_.push_back(key);
    ++openKeys;
    return handles_.size();
}

// Handle 2 stands for handles_[1]; 0 or a number beyond the list gives null, which the callers
// turn into a failed call.
std::map<std::u16string, FakeRegistry::Value>* FakeRegistry::Values(app::RegistryKey key) {
    if (key == 0 || key > handles_.size()) {
        return nullptr;
    }
    return &keys[handles_[key - 1]];
}

app::RegistryKey FakeRegistry::OpenKey(app::RegistryRoot root, const std::u16string& path,
                                       bool allAccess) {
    // Noted before the checks, so failed attempts show up in the journal too. The access flag
    // changes only this line, not the result.
    Note("open " + U8(path) + (allAccess ? " all-access" : ""));
    if (failOpen.count(path) || !keys.count({root, path})) {
        return 0;
    }
    return Handle({root, path});
}

app::RegistryKey FakeRegistry::CreateKey(app::RegistryRoot root, const std::u16string& path) {
    Note("create " + U8(path));
    if (failCreate.count(path)) {
        return 0;
    }
    // Indexing alone adds an empty key when there is none and leaves the values of an existing key
    // as they are.
    keys[{root, path}];
    return Handle({root, path});
}

bool FakeRegistry::QueryString(app::RegistryKey key, const std::u16string& name, size_t maxBytes,
                               std::u16string& value) {
    Note("query " + U8(name));
    auto* values = Values(key);
    if (values == nullptr || !values->count(name)) {
        return false;
    }
    const Value& v = (*values)[name];
    // As the system does: the text and its terminator must fit the buffer.
    if (v.isDword || (v.text.size() + 1) * sizeof(char16_t) > maxBytes) {
        return false;
    }
    value = v.text;
    return true;
}

bool FakeRegistry::SetDword(app::RegistryKey key, const std::u16string& name, uint32_t value) {
    Note("set-dword " + U8(name) + " " + std::to_string(value));
    auto* values = Values(key);
    // The null test must come first: it proves that the handle is in range before handles_ is
    // indexed. failWrite goes by path alone, whatever the root.
    if (values == nullptr || failWrite.count(handles_[key - 1].second)) {
        return false;
    }
    (*values)[name] = Value{true, value, {}};
    return true;
}

bool FakeRegistry::SetString(app::RegistryKey key, const std::u16string& name,
                             const std::u16string& value) {
    Note("set-string " + U8(name) + " " + U8(value));
    auto* values = Values(key);
    // A successful write replaces the whole entry, so a DWORD of the same name becomes a string.
    if (values == nullptr || failWrite.count(handles_[key - 1].second)) {
        return false;
    }
    (*values)[name] = Value{false, 0, value};
    return true;
}

bool FakeRegistry::DeleteValue(app::RegistryKey key, const std::u16string& name) {
    Note("delete " + U8(name));
    auto* values = Values(key);
    return values != nullptr && values->erase(name) > 0;
}

void FakeRegistry::CloseKey(app::RegistryKey key) {
    // A failed open returns 0 and was never counted, so closing it must not lower the count.
    if (key != 0) {
        --openKeys;
    }
}

// Lets a test look at a value without leaving a trace: it writes no journal line and, unlike
// Values, never adds a key.
const FakeRegistry::Value* FakeRegistry::Find(app::RegistryRoot root, const std::u16string& path,
                                              const std::u16string& name) const {
    auto k = keys.find({root, path});
    if (k == keys.end()) {
        return nullptr;
    }
    auto v = k->second.find(name);
    return v == k->second.end() ? nullptr : &v->second;
}

// Prepares a value without a journal line. The key is created if needed, so OpenKey will find it.
void FakeRegistry::PutString(app::RegistryRoot root, const std::u16string& path,
                             const std::u16string& name, const std::u16string& text) {
    keys[{root, path}][name] = Value{false, 0, text};
}

void FakeShell::CreateShortcut(const std::u16string& target, const std::u16string& linkPath,
                               int iconIndex) {
    Append(journal,
           "shortcut " + U8(linkPath) + " -> " + U8(target) + " icon " + std::to_string(iconIndex));
    created.push_back(linkPath);
    // Remembered so that ReadShortcutTarget can later resolve this link.
    links[linkPath] = target;
}

bool FakeShell::ReadShortcutTarget(const std::u16string& linkPath, std::u16string& target) {
    read.push_back(linkPath);
    auto it = links.find(linkPath);
    if (it == links.end()) {
        return false;
    }
    target = it->second;
    return true;
}

int FakeProfileFile::ReadInt(const std::u16string& file, const char16_t* section,
                             const char16_t* key, int def) {
    Append(journal, "profile read " + U8(file));
    auto f = files.find(file);
    if (f == files.end()) {
        return def;
    }
    auto v = f->second.find(std::u16string(section) + u"/" + key);
    // The default covers only a missing file or entry. Text that is present goes through atoi, so
    // "12abc" gives 12 and "abc" gives 0.
    return v == f->second.end() ? def : std::atoi(U8(v->second).c_str());
}

bool FakeProfileFile::WriteString(const std::u16string& file, const char16_t* section,
                                  const char16_t* key, const char16_t* value) {
    // `value` must not be null, because a string view is built from it here.
    Append(journal, "profile write " + U8(file) + " " + U8(key) + "=" + U8(value));
    files[file][std::u16string(section) + u"/" + key] = value;
    return true;
}

bool RecordingProcessControl::RunBatchHidden(const std::u16string& folder,
                                             const std::u16string& fileName) {
    Append(journal, "process run-batch-hidden " + U8(fileName) + " in " + U8(folder));
    // Recorded even when startFails makes the call report failure. The two parts are joined with
    // no separator added.
    batches.push_back(folder + fileName);
    return !startFails;
}

bool RecordingProcessControl::HoldOpenUntilExit(const std::u16string& path) {
    Append(journal, "process hold " + U8(path));
    std::FILE* file = std::fopen(app::NativePath(path).c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    // The new handle is opened before the old one is closed, so a failed second attempt leaves the
    // earlier hold in place.
    if (open_.count(path) != 0) {
        std::fclose(open_[path]);
    }
    open_[path] = file;
    held.push_back(path);
    return true;
}

int64_t RecordingProcessControl::ReadHeld(const std::u16string& path, uint64_t offset, void* buffer,
                                          size_t size) {
    auto it = open_.find(path);
    // Only a read from the start is noted, so reading a file in pieces leaves one line rather than
    // one per piece.
    if (offset == 0) {
        Append(journal, "process read-held " + U8(path));
    }
    if (it == open_.end() || std::fseek(it->second, static_cast<long>(offset), SEEK_SET) != 0) {
        return -1;
    }
    // For a 10-byte file, asking for 4 bytes at offset 8 returns 2 and at offset 10 returns 0; -1
    // is kept for errors and paths not held.
    size_t got = std::fread(buffer, 1, size, it->second);
    return std::ferror(it->second) ? -1 : static_cast<int64_t>(got);
}

bool RecordingProcessControl::DeleteHeld(const std::u16string& path) {
    Append(journal, "process delete-held " + U8(path));
    auto it = open_.find(path);
    if (it == open_.end()) {
        return false;
    }
    // Closed before removal, because Windows refuses to delete a file that is still open this way.
    // If the removal fails, the hold is gone all the same.
    std::fclose(it->second);
    open_.erase(it);
    return std::remove(app::NativePath(path).c_str()) == 0;
}

bool RecordingProcessControl::StartSelf(const std::u16string& argument) {
    Append(journal, "process start-self " + U8(argument));
    selfStarts.push_back(argument);
    return true;
}

// Closes what was never passed to DeleteHeld; those files stay on disk.
RecordingProcessControl::~RecordingProcessControl() {
    for (auto& entry : open_) {
        std::fclose(entry.second);
    }
}

// Unlike a real exit this returns, so the calling code runs on and more than one code may be
// collected.
void RecordingProcessControl::ExitNow(int code) {
    Append(journal, "process exit " + std::to_string(code));
    exitCodes.push_back(code);
}

ScopedFakeServices::ScopedFakeServices() : saved_(app::Services()) {
    // One shared journal keeps the calls of different services in a single order that a test can
    // compare.
    for (Journal** j :
         {&box.journal, &registry.journal, &shell.journal, &profile.journal, &process.journal}) {
        *j = &journal;
    }
    // Taken from the saved services: after the assignment below, Services() names the fake itself,
    // and ModuleFileName would call itself without end.
    module.real = saved_.moduleInfo;
    app::SystemServices& s = app::Services();
    s.messageBox = &box;
    s.moduleInfo = &module;
    s.registry = &registry;
    s.shell = &shell;
    s.profile = &profile;
    s.process = &process;
}

// Nested instances must end in reverse order, as each restores what it found. The installed
// pointers lead to members of this object and must not be used after it.
ScopedFakeServices::~ScopedFakeServices() {
    app::Services() = saved_;
}

}  // namespace testsupport
