// Runs a fuzz target's LLVMFuzzerTestOneInput on stored inputs, without
// libFuzzer, so the test suite can replay the corpora with any compiler:
//
//     fuzz_schedule_file FILE_OR_DIRECTORY...
//
// Every regular file named, or found (recursively) in a directory named, is
// fed once, in name order. A target that finds a broken rule aborts, which
// ends the replay with the input's name on standard error. No input at all,
// or a name that does not exist, is a failure too: a corpus that went missing
// must not pass as replayed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

namespace fs = std::filesystem;

// The files a command-line argument names, sorted; false when it names nothing.
bool collectInputs(const fs::path &argument, std::vector<fs::path> &inputs)
{
    std::error_code error;
    if (fs::is_regular_file(argument, error)) {
        inputs.push_back(argument);
        return true;
    }
    if (!fs::is_directory(argument, error))
        return false;
    std::vector<fs::path> found;
    for (const auto &entry : fs::recursive_directory_iterator(argument, error)) {
        if (entry.is_regular_file(error))
            found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return !error;
}

bool replay(const fs::path &input)
{
    std::ifstream file(input, std::ios::binary);
    if (!file)
        return false;
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // libFuzzer never hands over a null pointer, not even for an empty input.
    static const uint8_t empty = 0;
    const auto *data = bytes.empty() ? &empty : reinterpret_cast<const uint8_t *>(bytes.data());
    std::fprintf(stderr, "replaying %s\n", input.c_str());
    LLVMFuzzerTestOneInput(data, bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!collectInputs(argv[i], inputs)) {
            std::fprintf(stderr, "%s: no such file or directory: %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    std::size_t replayed = 0;
    for (const fs::path &input : inputs) {
        if (!replay(input)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], input.c_str());
            return 2;
        }
        ++replayed;
    }
    std::printf("replayed %zu input(s)\n", replayed);
    return replayed == 0 ? 1 : 0;
}
