// Numbered text files and folder listings and wildcard matching. Owns every open file and listing;
// plain standard library, no SDL. Paths go to the host through hostPath (shell/latin1.h), listed
// names come back through latin1::fromHostName.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include <sys/stat.h>

#include "platform/platform.h"

namespace platform {

namespace {

struct FileCloser { void operator()(std::FILE* f) const { std::fclose(f); } };
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct DirectoryEntry {
    std::string name;          // 8-bit
    bool isDirectory = false;
    bool exact = true;         // the name converts back to the host's name it came from
};

struct Listing {
    std::vector<DirectoryEntry> entries;  // "." and ".." first, then by name regardless of case
    long long current = -1;                // before the first nextDirectoryEntry
};

struct FileState {
    std::map<int, FilePtr> files;
    std::map<int, Listing> listings;
};

FileState fileState;

std::FILE* findFile(int n) {
    auto it = fileState.files.find(n);
    return it == fileState.files.end() ? nullptr : it->second.get();
}

const DirectoryEntry* currentEntry(int n) {
    auto it = fileState.listings.find(n);
    if (it == fileState.listings.end()) return nullptr;
    const Listing& l = it->second;
    if (l.current < 0 || l.current >= static_cast<long long>(l.entries.size())) return nullptr;
    return &l.entries[static_cast<size_t>(l.current)];
}

// Case folding of the 8-bit characters: ASCII letters and the Latin-1 capitals (0xC0-0xDE without
// the multiplication sign) take their small forms.
unsigned char lower(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') return static_cast<unsigned char>(byte + 32);
    if (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7) return static_cast<unsigned char>(byte + 32);
    return byte;
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                   [](char x, char y) { return lower(x) < lower(y); });
    const bool greater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                      [](char x, char y) { return lower(x) < lower(y); });
    return less || (!greater && a < b);  // names differing only in case still get a fixed order
}

bool isDirectory(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

}  // namespace

void closeAllFiles() { fileState = FileState{}; }

// ---- Text files -------------------------------------------------------------------------------

bool openFile(int n, const std::string& path) {
    closeFile(n);
    const std::string host = hostPath(path);
    if (host.empty() || isDirectory(host)) return false;
    std::FILE* f = std::fopen(host.c_str(), "r+b");
    // Only a file that is really missing gets created: an existing one that cannot be opened must
    // not be truncated.
    if (!f && errno == ENOENT) f = std::fopen(host.c_str(), "w+b");
    if (!f) return false;
    fileState.files[n].reset(f);
    return true;
}

bool openFileForReading(int n, const std::string& path) {
    closeFile(n);
    const std::string host = hostPath(path);
    if (host.empty() || isDirectory(host)) return false;
    std::FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return false;
    fileState.files[n].reset(f);
    return true;
}

void closeFile(int n) { fileState.files.erase(n); }

std::string readLine(int n) {
    std::FILE* f = findFile(n);
    std::string line;
    if (!f) return line;
    for (int c = std::getc(f); c != EOF; c = std::getc(f)) {
        if (c == '\n' || c == '\0') break;
        if (c == '\r') {
            const int next = std::getc(f);
            if (next != '\n' && next != EOF) std::ungetc(next, f);
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    return line;
}

bool endOfFile(int n) {
    std::FILE* f = findFile(n);
    if (!f) return true;
    const int c = std::getc(f);
    if (c == EOF) return true;
    std::ungetc(c, f);
    return false;
}

bool fileExists(const std::string& path) {
    const std::string host = hostPath(path);
    if (host.empty()) return false;
    // The name alone: a file that cannot be read and a link to nothing still hold it. Only a
    // clear "no such name" counts as free.
    struct stat info {};
    return lstat(host.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// ---- Folder listings --------------------------------------------------------------------------

bool examineDirectory(int n, const std::string& folder, const std::string& pattern) {
    finishDirectory(n);
    std::string host = folder.empty() ? std::string("./") : hostPath(folder);
    if (host.back() != '/') host.push_back('/');

    std::error_code ec;
    std::filesystem::directory_iterator it(host, ec);
    if (ec) return false;
    std::vector<DirectoryEntry> found;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        latin1::HostName name = latin1::fromHostName(it->path().filename().native());
        if (!pattern.empty() && !wildcardMatch(pattern, name.text)) continue;
        std::error_code typeError;
        found.push_back({std::move(name.text), it->is_directory(typeError), name.exact});
    }
    if (ec) return false;
    std::sort(found.begin(), found.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return lessIgnoringCase(a.name, b.name); });

    // The host does not list these two; callers rely on them to walk up and to stay.
    Listing listing;
    for (const char* special : {".", ".."})
        if (pattern.empty() || wildcardMatch(pattern, special)) listing.entries.push_back({special, true});
    listing.entries.insert(listing.entries.end(), found.begin(), found.end());
    fileState.listings[n] = std::move(listing);
    return true;
}

bool nextDirectoryEntry(int n) {
    auto it = fileState.listings.find(n);
    if (it == fileState.listings.end()) return false;
    Listing& l = it->second;
    if (l.current < static_cast<long long>(l.entries.size())) ++l.current;
    return l.current < static_cast<long long>(l.entries.size());
}

std::string directoryEntryName(int n) {
    const DirectoryEntry* e = currentEntry(n);
    return e ? e->name : std::string();
}

bool directoryEntryIsDirectory(int n) {
    const DirectoryEntry* e = currentEntry(n);
    return e && e->isDirectory;
}

bool directoryEntryIsExact(int n) {
    const DirectoryEntry* e = currentEntry(n);
    return e && e->exact;
}

void finishDirectory(int n) { fileState.listings.erase(n); }

bool wildcardMatch(const std::string& pattern, const std::string& name) {
    // Greedy match with one backtrack point: the latest "*" absorbs one more character on a mismatch.
    size_t p = 0, s = 0;
    size_t starP = std::string::npos, starS = 0;
    while (s < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starS = s;
        } else if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[s]))) {
            ++p;
            ++s;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            s = ++starS;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace platform
