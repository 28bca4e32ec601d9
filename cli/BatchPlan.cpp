#include "cli/BatchPlan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "cli/ZipSource.h"
#include "platform/Platform.h"

namespace regmidi::batch {

namespace fs = std::filesystem;

namespace {

// The last four characters of name in lower case (ASCII), or empty for a shorter name.
std::string Extension(const std::string& name) {
    if (name.size() < 4) return std::string();
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return ext;
}

// A member's name as it may be shown: control characters as \xNN, so that a name in a
// pack cannot drive the terminal.
std::string Printable(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// Name order within a pack: byte order with "/" before every other byte, so that a
// folder's members sort as that folder's files would.
bool MemberNameLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const int ux = x == '/' ? -1 : static_cast<unsigned char>(x);
        const int uy = y == '/' ? -1 : static_cast<unsigned char>(y);
        return ux < uy;
    });
}

std::string Joined(const fs::path& folder, const std::string& rest) { return (folder / rest).string(); }

// A path's place compared as written: made absolute against the working folder and
// normal ("a/./b/../c" is "a/c"); links are not followed.
class TPathKeys {
public:
    TPathKeys() {
        std::error_code ec;
        cwd_ = fs::current_path(ec);
    }
    std::string Key(const std::string& path) const {
        const fs::path p(path);
        return (p.is_absolute() ? p : cwd_ / p).lexically_normal().string();
    }

private:
    fs::path cwd_;
};

// The first bytes of a file, read without a stat of their own: enough to tell a pack.
bool StartsLikeZip(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    std::array<std::uint8_t, 4> head{};
    const ssize_t got = ::read(fd, head.data(), head.size());
    ::close(fd);
    return got > 0 && IsZip({head.data(), static_cast<std::size_t>(got)});
}

class TPlanner {
public:
    explicit TPlanner(const TPlanOptions& options) : options_(options) {}

    void Path(const std::string& path) {
        if (path == kStandardInputPath && options_.ReadStandardInput) {
            StandardInput();
            return;
        }
        struct stat st {};
        const bool found = ::stat(path.c_str(), &st) == 0;
        if (found && S_ISDIR(st.st_mode)) {
            const std::size_t before = jobs_.size();
            Folder(path, fs::path());
            if (jobs_.size() == before) Add(TJob::TKind::Notice, path, Text(TMsg::FolderEmpty));
        } else if (found && S_ISREG(st.st_mode) && StartsLikeZip(path)) {
            const fs::path pack(path);
            if (options_.OutputDir.empty() && pack.extension().empty()) {
                Add(TJob::TKind::Failure, path, Text(TMsg::PackNoExtension));
                return;
            }
            Pack(path, options_.OutputDir.empty() ? pack.parent_path() / pack.stem()
                                                  : fs::path(options_.OutputDir) / pack.stem());
        } else {
            const std::string name = fs::path(path).filename().string();
            File(path, options_.OutputDir.empty() ? ChangeFileExt(path, ".mid")
                                                  : Joined(options_.OutputDir, ChangeFileExt(name, ".mid")),
                 options_.OutputDir);
        }
    }

    std::vector<TJob> Take() { return std::move(jobs_); }

private:
    void Add(TJob::TKind kind, const std::string& inputName, const std::string& message) {
        TJob job;
        job.Kind = kind;
        job.InputName = inputName;
        job.Message = message;
        jobs_.push_back(std::move(job));
    }

    TJob& File(const std::string& path, const std::string& midi, const std::string& outputFolder) {
        TJob job;
        job.Kind = TJob::TKind::File;
        job.InputName = path;
        job.Source = path;
        job.MidiFileName = midi;
        job.OutputFolder = outputFolder;
        jobs_.push_back(std::move(job));
        return jobs_.back();
    }

    // "-": standard input, read whole now (it can be read only once), a pack or a file
    // by its content; its outputs are named "stdin".
    void StandardInput() {
        if (stdinTaken_) {
            Add(TJob::TKind::Failure, kStandardInputPath, Text(TMsg::StdinTwice));
            return;
        }
        stdinTaken_ = true;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        try {
            bytes = std::make_shared<const std::vector<std::uint8_t>>(options_.ReadStandardInput());
        } catch (const Exception& e) {
            Add(TJob::TKind::Failure, kStandardInputPath, e.what());
            return;
        }
        const fs::path folder = options_.OutputDir.empty() ? fs::path() : fs::path(options_.OutputDir);
        if (IsZip(*bytes)) {
            Pack(kStandardInputPath, folder / kStandardInputStem, bytes);
            return;
        }
        TJob& job = File(kStandardInputPath, (folder / (std::string(kStandardInputStem) + ".mid")).string(),
                         options_.OutputDir);
        job.Held = std::move(bytes);
    }

    // The folder given, at relative below it. The entries' kinds come with the folder's
    // listing; only a link is looked up, to see whether it leads to a file.
    void Folder(const std::string& given, const fs::path& relative) {
        const fs::path folder = relative.empty() ? fs::path(given) : fs::path(given) / relative;
        enum class Kind { Folder, File, Other };
        struct Entry {
            std::string name;
            Kind kind;
        };
        std::vector<Entry> entries;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            // The entry's own kind comes from the listing; only a link's target is
            // looked up. Subfolders reached through a link are not entered: a link can
            // lead back up.
            std::error_code typeError;
            Kind kind = Kind::Other;
            if (it->is_symlink(typeError)) {
                if (it->is_regular_file(typeError)) kind = Kind::File;
            } else if (it->is_directory(typeError)) {
                kind = Kind::Folder;
            } else if (it->is_regular_file(typeError)) {
                kind = Kind::File;
            }
            if (kind != Kind::Other) entries.push_back({it->path().filename().string(), kind});
        }
        if (ec) {
            Add(TJob::TKind::Failure, folder.string(), WithCause(Text(TMsg::FolderUnreadable, {folder.string()}), ec.message()));
            return;
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        const fs::path out = options_.OutputDir.empty() ? folder : fs::path(options_.OutputDir) / relative;
        for (const Entry& e : entries) {
            if (e.kind == Kind::Folder) {
                if (options_.Recursive) Folder(given, relative / e.name);
            } else if (HasInputExtension(e.name)) {
                const std::string input = Joined(folder, e.name);
                File(input, Joined(out, ChangeFileExt(e.name, ".mid")), options_.OutputDir.empty() ? "" : out.string());
            } else if (HasPackExtension(e.name) && StartsLikeZip(Joined(folder, e.name))) {
                Pack(Joined(folder, e.name), out / fs::path(e.name).stem());
            }
        }
    }

    // The pack at path, its members into folder; held: its bytes when it is no file.
    void Pack(const std::string& path, const fs::path& folder,
              const std::shared_ptr<const std::vector<std::uint8_t>>& held = nullptr) {
        std::vector<TZipArchive::TMember> members;
        try {
            members = (held ? TZipArchive(path, held) : TZipArchive(path)).Members();
        } catch (const Exception& e) {
            Add(TJob::TKind::Failure, path, e.what());
            return;
        }
        std::erase_if(members, [](const TZipArchive::TMember& m) { return m.Folder || !HasInputExtension(m.Name); });
        std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
            return MemberNameLess(a.Name, b.Name);
        });
        if (members.empty()) {
            Add(TJob::TKind::Notice, path, Text(TMsg::PackEmpty));
            return;
        }
        for (const TZipArchive::TMember& m : members) {
            const std::string shown = path + "/" + Printable(m.Name);
            if (const std::string problem = MemberNameProblem(m.Name); !problem.empty()) {
                Add(TJob::TKind::Failure, shown, WithCause(Text(TMsg::MemberRefused), problem));
                continue;
            }
            TJob job;
            job.Kind = TJob::TKind::Member;
            job.InputName = shown;
            job.Source = path;
            job.MemberIndex = m.Index;
            job.MemberName = m.Name;
            const fs::path midi = folder / ChangeFileExt(m.Name, ".mid");
            job.MidiFileName = midi.string();
            job.OutputFolder = midi.parent_path().string();
            job.Size = m.CompressedSize;
            job.Held = held;
            jobs_.push_back(std::move(job));
        }
    }

    const TPlanOptions& options_;
    std::vector<TJob> jobs_;
    bool stdinTaken_ = false;
};

// Jobs whose output is their own input, or another job's output or input, and jobs
// whose input an earlier job writes, become failures naming the other; so does a job
// of an input given before (a file, or a pack's member, under any of its names).
void RefuseClashes(std::vector<TJob>& jobs) {
    struct Use {
        std::size_t job;
        bool output;
    };
    const TPathKeys keys;
    std::unordered_map<std::string, Use> seen;
    std::unordered_map<std::string, std::size_t> given;  // each input by its place, and its first job
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        TJob& job = jobs[i];
        if (job.Kind != TJob::TKind::File && job.Kind != TJob::TKind::Member) continue;
        const bool inputIsFile = !job.Held;
        const std::string input = inputIsFile ? keys.Key(job.Source) : std::string();
        const std::string output = keys.Key(job.MidiFileName);
        const std::string place =
            job.Kind == TJob::TKind::Member ? input + '\0' + std::to_string(job.MemberIndex) : input;
        const auto earlier = inputIsFile ? given.emplace(place, i) : std::make_pair(given.end(), false);
        std::string clash;
        if (inputIsFile && job.Kind == TJob::TKind::File && input == output) {
            clash = Text(TMsg::OutputReplacesInput, {job.MidiFileName, job.InputName});
        } else if (inputIsFile && !earlier.second) {
            clash = Text(TMsg::InputGivenTwice, {jobs[earlier.first->second].InputName});
        } else if (const auto found = seen.find(output); found != seen.end()) {
            const TJob& first = jobs[found->second.job];
            clash = found->second.output ? Text(TMsg::OutputShared, {job.MidiFileName, first.InputName})
                                         : Text(TMsg::OutputReplacesInput, {job.MidiFileName, first.InputName});
        } else if (const auto read = inputIsFile ? seen.find(input) : seen.end();
                   read != seen.end() && read->second.output) {
            clash = Text(TMsg::InputIsOutput, {jobs[read->second.job].InputName});
        }
        if (!clash.empty()) {
            TJob refused;
            refused.Kind = TJob::TKind::Failure;
            refused.InputName = job.InputName;
            refused.Message = clash;
            job = std::move(refused);
            continue;
        }
        if (inputIsFile) seen.emplace(input, Use{i, false});
        seen[output] = Use{i, true};
    }
}

}  // namespace

bool HasInputExtension(const std::string& name) {
    const std::string ext = Extension(name);
    return ext == ".rgl" || ext == ".vgm" || ext == ".vgz";
}

bool HasPackExtension(const std::string& name) { return Extension(name) == ".zip"; }

// The order the workers take the jobs in. A folder's files are planned one after the
// other, and workers writing into one folder wait there for each other: making a file
// locks the folder against every other worker's lookups in it. So the folders take
// turns, the first file of each, then the second of each, and so on. A pack's members
// stay together at the pack's first turn, each worker keeping the pack open from one
// member to the next. Jobs with nothing to write go with the job before them.
std::vector<std::size_t> TakeOrder(const std::vector<TJob>& jobs) {
    struct Run {
        bool pack = false;
        std::vector<std::size_t> jobs;
    };
    std::vector<Run> runs;
    std::string_view last;  // the folder of the current run, or the pack's path
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const TJob& job = jobs[i];
        const bool member = job.Kind == TJob::TKind::Member;
        std::string_view key;
        if (member) {
            key = job.Source;
        } else if (job.Kind == TJob::TKind::File) {
            const std::string_view name = job.MidiFileName;
            const std::size_t slash = name.rfind('/');
            if (slash != std::string_view::npos) key = name.substr(0, slash);
        }
        const bool writes = member || job.Kind == TJob::TKind::File;
        if (runs.empty() || (writes && (key != last || runs.back().pack != member))) runs.push_back({member, {}});
        if (writes) last = key;
        runs.back().jobs.push_back(i);
    }
    std::vector<std::size_t> order;
    order.reserve(jobs.size());
    std::vector<const Run*> left;  // the runs with jobs after this turn, in plan order
    for (const Run& run : runs) {
        if (run.pack) {
            order.insert(order.end(), run.jobs.begin(), run.jobs.end());
        } else {
            order.push_back(run.jobs.front());
            if (run.jobs.size() > 1) left.push_back(&run);
        }
    }
    for (std::size_t turn = 1; !left.empty(); ++turn) {
        for (const Run* run : left) order.push_back(run->jobs[turn]);
        std::erase_if(left, [turn](const Run* run) { return run->jobs.size() == turn + 1; });
    }
    return order;
}

std::vector<TJob> PlanBatch(const std::vector<std::string>& paths, const TPlanOptions& options) {
    TPlanner planner(options);
    for (const std::string& path : paths) planner.Path(path);
    std::vector<TJob> jobs = planner.Take();
    RefuseClashes(jobs);
    return jobs;
}

}  // namespace regmidi::batch
