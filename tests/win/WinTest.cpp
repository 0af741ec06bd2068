// The Windows library as the host meets it, run under Wine: loaded with LoadLibrary, its exports
// looked up by name and by ordinal, its resources listed, its property list read through the
// resource API and compared with registration and global setup, and the golden scenes rendered
// to the frames of the native table.
#include "minihost/EffectLibrary.h"
#include "minihost/Host.h"
#include "minihost/PropertyList.h"
#include "tests/golden/GoldenFrames.h"
#include "tests/registration/IdentityChecks.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace lw::test {
namespace {

// Counts checks and prints only the failing ones, without stopping, so that one run shows every
// failure it reaches. The messages go to stderr; run reads the two counts for its summary and exit
// code.
class Checks {
public:
    void expect(bool ok, const std::string& what)
    {
        ++checks;
        if (!ok) {
            std::fprintf(stderr, "FAILED: %s\n", what.c_str());
            ++failures;
        }
    }
    // The whole list is a single check however many mismatches it holds; the entries are printed
    // as details under it.
    void expectNone(const std::vector<std::string>& mismatches, const char* group)
    {
        expect(mismatches.empty(), std::string(group) + " agrees");
        for (const std::string& m : mismatches)
            std::fprintf(stderr, "  %s: %s\n", group, m.c_str());
    }
    int checks = 0;
    int failures = 0;
};

// The cast relies on nativeHandle giving the module handle that LoadLibrary returned.
HMODULE moduleOf(const mh::EffectLibrary& library) { return static_cast<HMODULE>(library.nativeHandle()); }

void checkExports(Checks& c, const mh::EffectLibrary& library)
{
    const HMODULE module = moduleOf(library);
    const FARPROC byName1 = GetProcAddress(module, "MainEntry");
    const FARPROC byName2 = GetProcAddress(module, "PluginDataEntryFunction2");
    c.expect(byName1 != nullptr, "MainEntry is exported by name");
    c.expect(byName2 != nullptr, "PluginDataEntryFunction2 is exported by name");
    // MAKEINTRESOURCEA puts the number where the name pointer would be, which GetProcAddress takes
    // as an ordinal. Comparing addresses shows that name and ordinal reach the same function.
    c.expect(GetProcAddress(module, MAKEINTRESOURCEA(1)) == byName1, "ordinal 1 is MainEntry");
    c.expect(GetProcAddress(module, MAKEINTRESOURCEA(2)) == byName2, "ordinal 2 is PluginDataEntryFunction2");
    c.expect(GetProcAddress(module, MAKEINTRESOURCEA(3)) == nullptr, "there is no ordinal 3");

    // The loaded image's export directory: two functions, both named, ordinals from 1.
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    // A module handle is the address at which the image was loaded, so the headers can be read
    // straight from memory. Every address in them is an offset from that base. The 64-bit header
    // type means the library must be a 64-bit one.
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    c.expect(entry.VirtualAddress != 0, "the library has an export directory");
    // Offset 0 would make the code below read the DOS header as an export directory.
    if (entry.VirtualAddress == 0)
        return;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    c.expect(exports->Base == 1, "export ordinals start at 1, not " + std::to_string(exports->Base));
    c.expect(exports->NumberOfFunctions == 2,
             "exactly 2 exported functions, not " + std::to_string(exports->NumberOfFunctions));
    c.expect(exports->NumberOfNames == 2, "exactly 2 export names, not " + std::to_string(exports->NumberOfNames));
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    // These entries are indexes into the function table, not ordinals: index 0 with Base 1 is
    // ordinal 1.
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    const char* expected[] = {"MainEntry", "PluginDataEntryFunction2"};
    // The second bound keeps i inside expected when the library exports more names; the count
    // check above has already reported that. Names in an export table are sorted, so a fixed order
    // can be expected.
    for (DWORD i = 0; i < exports->NumberOfNames && i < 2; ++i) {
        const char* name = reinterpret_cast<const char*>(base + names[i]);
        c.expect(std::strcmp(name, expected[i]) == 0, std::string("export name ") + name + " is " + expected[i]);
        c.expect(ordinals[i] + exports->Base == i + 1,
                 std::string(expected[i]) + " has ordinal " + std::to_string(i + 1));
    }
}

/// A resource type or name as text: its number, or its string.
std::string resourceName(LPCSTR name)
{
    // A resource identifier is either a small number in pointer form or a real string, and reading
    // the first as a string would crash. Number 24 becomes "#24". A string is copied, since it
    // need not outlive the enumeration callback.
    return IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)) : std::string(name);
}

std::vector<std::string> resourceTypes(HMODULE module)
{
    std::vector<std::string> types;
    // The callback has no captures, as a plain function pointer requires, so the vector travels
    // through the LONG_PTR argument. Returning TRUE asks for the next entry. The call's own result
    // is not used: a failed enumeration leaves the list empty, and checkResources then reports a
    // mismatch.
    EnumResourceTypesA(
        module,
        [](HMODULE, LPSTR type, LONG_PTR found) -> BOOL {
            reinterpret_cast<std::vector<std::string>*>(found)->push_back(resourceName(type));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&types));
    return types;
}

std::vector<std::string> resourceNames(HMODULE module, LPCSTR type)
{
    std::vector<std::string> names;
    EnumResourceNamesA(
        module, type,
        [](HMODULE, LPCSTR, LPSTR name, LONG_PTR found) -> BOOL {
            reinterpret_cast<std::vector<std::string>*>(found)->push_back(resourceName(name));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&names));
    return names;
}

std::vector<WORD> resourceLanguages(HMODULE module, LPCSTR type, LPCSTR name)
{
    std::vector<WORD> languages;
    EnumResourceLanguagesA(
        module, type, name,
        [](HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found) -> BOOL {
            reinterpret_cast<std::vector<WORD>*>(found)->push_back(language);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

// Makes a list readable in a failure message: two names give "[PIPL, #24]", none gives "[]".
std::string joinedNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return "[" + text + "]";
}

void checkResources(Checks& c, const mh::EffectLibrary& library)
{
    const HMODULE module = moduleOf(library);
    const std::vector<std::string> types = resourceTypes(module);
    // The order is part of the comparison. A resource directory lists string names before numbers,
    // so "PIPL" comes first.
    c.expect(types == std::vector<std::string>{"PIPL", "#24"},
             "the resources are the property list and a manifest only: " + joinedNames(types));

    const std::vector<std::string> lists = resourceNames(module, "PIPL");
    c.expect(lists == std::vector<std::string>{"#16000"}, "one property list, id 16000: " + joinedNames(lists));
    // Comparing the whole list also catches a second copy in another language, which a lookup by
    // name alone would not show.
    c.expect(resourceLanguages(module, "PIPL", MAKEINTRESOURCEA(16000)) == std::vector<WORD>{0x409},
             "the property list is in language 0x409 only");

    const std::vector<std::string> manifests = resourceNames(module, MAKEINTRESOURCEA(24));
    c.expect(manifests == std::vector<std::string>{"#2"}, "one library manifest, id 2: " + joinedNames(manifests));
    // Each step needs the one before, so a null is carried down to the single check on text. The
    // memory belongs to the loaded module and is not freed here.
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(24));
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    c.expect(text != nullptr, "the manifest can be loaded");
    if (text) {
        // Resource data has no terminating zero, so its length must come from SizeofResource.
        const std::string manifest(text, SizeofResource(module, found));
        c.expect(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>") !=
                     std::string::npos,
                 "the manifest asks for asInvoker without UI access");
    }
}

// Takes raw bytes rather than the parsed list, so it still runs when parsing failed. An empty
// vector passes length 0.
void checkPropertyList(Checks& c, const std::vector<uint8_t>& bytes)
{
    c.expectNone(propertyListMismatches(bytes.data(), bytes.size()), "property list");
}

void checkRegistration(Checks& c, const mh::EffectLibrary& library, const std::vector<mh::Property>& list)
{
    const mh::PluginDataEntryFn entry = library.pluginDataEntry();
    c.expect(entry != nullptr, "PluginDataEntryFunction2 is found");
    if (!entry)
        return;
    // The same record is handed to the entry point and, by address, to the comparison afterwards,
    // so it must stay in place between the two calls.
    Registration r;
    c.expect(entry(&r, recordRegistration, nullptr, nullptr) == ErrNone, "registration succeeds");
    c.expectNone(registrationMismatches(r, &r, list), "registration");

    // The entry point has to pass a callback's error on unchanged. An arbitrary number beside the
    // two named codes shows that it does not merely translate known ones. Each round uses a new
    // record, so nothing is left over from the last.
    for (ErrCode answer : {ErrOutOfMemory, ErrBadCallbackParam, -7}) {
        Registration refused;
        refused.answer = answer;
        const ErrCode result = entry(&refused, recordRegistration, nullptr, nullptr);
        c.expect(result == answer,
                 "a callback's error " + std::to_string(answer) + " comes back, not " + std::to_string(result));
    }
}

// Uses a host of its own and sends global setup alone, then compares what came back in out with
// the property list.
void checkGlobalSetup(Checks& c, const mh::EffectLibrary& library, const std::vector<mh::Property>& list)
{
    mh::Host host(library.mainEntry());
    OutData out{};
    c.expect(host.send(HostCommand::GlobalSetup, out) == ErrNone, "global setup succeeds");
    c.expectNone(globalSetupMismatches(out, list), "global setup");
}

// The golden scenes render to the frames of the table, on one thread and on several.
void checkGoldenFrames(Checks& c, const mh::EffectLibrary& library)
{
    // Both rounds are held against the same table, so a frame that depends on the number of
    // threads fails in at least one of them. Each count has its own folder, which keeps the second
    // round from overwriting the first one's output.
    for (const int threads : {1, 6}) {
        // Beside the test, in the build folder: a differing scene's frame and description.
        const std::string folder = "golden-failures/threads-" + std::to_string(threads);
        const std::vector<std::string> mismatches =
            digestMismatches(renderGoldenScenes(library.mainEntry(), threads, folder));
        c.expectNone(mismatches, ("golden frames on " + std::to_string(threads) + " threads").c_str());
    }
}

int run()
{
    Checks c;
    const mh::EffectLibrary library(mh::defaultEffectPath());
    checkExports(c, library);
    checkResources(c, library);

    std::vector<uint8_t> bytes;
    std::vector<mh::Property> list;
    // A property list that cannot be read or parsed is one failed check, not the end of the run.
    // If only the parse fails, bytes still holds the resource and list is empty, so the
    // comparisons below may add failures that follow from this one.
    try {
        bytes = mh::propertyListResource(library.nativeHandle());
        list = mh::parsePropertyList(bytes.data(), bytes.size());
    } catch (const mh::PropertyListError& e) {
        c.expect(false, e.what());
    }
    checkPropertyList(c, bytes);
    checkRegistration(c, library, list);
    checkGlobalSetup(c, library, list);
    checkGoldenFrames(c, library);

    // Reached only when nothing threw; an exception goes to main, which prints its message and
    // returns 1 without this summary.
    std::printf("%d of %d checks failed\n", c.failures, c.checks);
    return c.failures ? 1 : 0;
}

} // namespace
} // namespace lw::test

int main()
{
    try {
        return lw::test::run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FAILED: %s\n", e.what());
        return 1;
    }
}
