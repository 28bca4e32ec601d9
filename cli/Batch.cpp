#include "cli/Batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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

}  // namespace

bool HasInputExtension(const std::string& name) {
    const std::string ext = Extension(name);
    return ext == ".rgl" || ext == ".vgm" || ext == ".vgz";
}

bool HasPackExtension(const std::string& name) { return Extension(name) == ".zip"; }

unsigned DefaultWorkers() { return std::max(1u, std::thread::hardware_concurrency()); }

namespace {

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

// The output folders of a batch, each made once, by whichever worker needs it first.
class TFolders {
public:
    void Make(const std::string& folder) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (made_.count(folder) != 0) return;
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) throw EInOutError(WithCause(Text(TMsg::MakeFolderFailed, {folder}), ec.message()));
        const std::lock_guard<std::mutex> hold(lock_);
        made_.insert(folder);
    }

private:
    std::mutex lock_;
    std::unordered_set<std::string> made_;
};

// The pack a worker read last, kept open for its next member.
class TPackCache {
public:
    const TZipArchive& Open(const std::string& fileName, const std::shared_ptr<const std::vector<std::uint8_t>>& held) {
        if (!archive_ || archive_->FileName() != fileName) {
            archive_.reset();
            if (held) {
                archive_.emplace(fileName, held);
            } else {
                archive_.emplace(fileName);
            }
        }
        return *archive_;
    }

private:
    std::optional<TZipArchive> archive_;
};

// The job converted, its outputs' commits left in commits (empty unless it converted).
TResult Run(const TJob& job, const TSettings& settings, TPackCache& packs, TFolders& folders, TDeferredCommits& commits) {
    TResult result;
    if (job.Kind == TJob::TKind::Failure || job.Kind == TJob::TKind::Notice) {
        result.Outcome = job.Kind == TJob::TKind::Failure ? TResult::TOutcome::Failed : TResult::TOutcome::Notice;
        result.Message = job.Message;
        return result;
    }
    try {
        const TDeferCommits deferred(commits);
        // A converter of the job's own: nothing of an earlier conversion can reach it.
        TrglFormat format;
        format.Settings = settings;
        bool converted = false;
        if (job.Kind == TJob::TKind::File && job.Held) {
            TMemorySource input(*job.Held);
            result.BytesRead = job.Held->size();
            if (!job.OutputFolder.empty()) folders.Make(job.OutputFolder);
            converted = format.Convert(input, std::string(kStandardInputName), job.MidiFileName);
        } else if (job.Kind == TJob::TKind::File) {
            TFileReader file(job.Source);
            result.BytesRead = file.SizeHint();
            if (!job.OutputFolder.empty()) folders.Make(job.OutputFolder);
            converted = format.Convert(file, job.Source, job.MidiFileName);
        } else {
            const TZipArchive& pack = packs.Open(job.Source, job.Held);
            if (pack.Member(job.MemberIndex).Name != job.MemberName) {
                throw EFormatError(WithCause(Text(TMsg::ReadFailed, {job.InputName}), Text(TMsg::PackChanged)));
            }
            TZipMemberSource member(pack, job.MemberIndex, job.InputName);
            // The whole member first: a checksum that fails at its end keeps every
            // output from being written, even where the converter stops reading early.
            Skip(member, UINT64_MAX);
            member.Rewind();
            result.BytesRead = job.Size;
            folders.Make(job.OutputFolder);
            converted = format.Convert(member, job.InputName, job.MidiFileName);
        }
        if (converted) {
            result.Outcome = TResult::TOutcome::Converted;
            result.Notice = format.Notice;
            result.ChipsNotConverted = format.ChipsNotConverted;
            result.Bank = format.Clock.ExtraMode();
        } else {
            result.Message = format.Refusal;
        }
    } catch (const std::exception& e) {
        DiscardDeferred(commits);
        result.Outcome = TResult::TOutcome::Failed;
        result.Message = e.what();
    }
    return result;
}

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

}  // namespace

TResult ConvertInMemory(const TJob& job, const TSettings& settings, std::vector<std::uint8_t>& midi) {
    TResult result;
    if (job.Kind == TJob::TKind::Failure || job.Kind == TJob::TKind::Notice) {
        result.Outcome = job.Kind == TJob::TKind::Failure ? TResult::TOutcome::Failed : TResult::TOutcome::Notice;
        result.Message = job.Message;
        return result;
    }
    try {
        std::vector<std::uint8_t> bytes;
        if (job.Kind == TJob::TKind::File) {
            if (!job.Held) {
                TFileReader file(job.Source);
                bytes.resize(static_cast<std::size_t>(file.SizeHint()));
                bytes.resize(file.Read(bytes.data(), bytes.size()));
                std::uint8_t block[65536];
                for (std::size_t got; (got = file.Read(block, sizeof block)) > 0;) bytes.insert(bytes.end(), block, block + got);
            }
        } else {
            const TZipArchive pack = job.Held ? TZipArchive(job.Source, job.Held) : TZipArchive(job.Source);
            TZipMemberSource member(pack, job.MemberIndex, job.InputName);
            std::uint8_t block[65536];
            for (std::size_t got; (got = member.Read(block, sizeof block)) > 0;) bytes.insert(bytes.end(), block, block + got);
        }
        const std::vector<std::uint8_t>& input = job.Kind == TJob::TKind::File && job.Held ? *job.Held : bytes;
        result.BytesRead = input.size();
        TrglFormat format;
        format.Settings = settings;
        TrglFormat::TOutputImages images;
        const bool standardInput = job.Kind == TJob::TKind::File && job.Held;
        if (format.ConvertInMemory(input, images, standardInput ? std::string(kStandardInputName) : job.InputName)) {
            result.Outcome = TResult::TOutcome::Converted;
            result.Notice = format.Notice;
            result.ChipsNotConverted = format.ChipsNotConverted;
            midi = std::move(images.Midi);
        } else {
            result.Message = format.Refusal;
        }
    } catch (const std::exception& e) {
        result.Outcome = TResult::TOutcome::Failed;
        result.Message = e.what();
    }
    return result;
}

std::vector<TJob> PlanBatch(const std::vector<std::string>& paths, const TPlanOptions& options) {
    TPlanner planner(options);
    for (const std::string& path : paths) planner.Path(path);
    std::vector<TJob> jobs = planner.Take();
    RefuseClashes(jobs);
    return jobs;
}

TSummary RunBatch(const std::vector<TJob>& jobs, const TSettings& settings, unsigned workers, const TReport& report) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto secondsSince = [start] { return std::chrono::duration<double>(Clock::now() - start).count(); };

    // What the worker that ran a job leaves for the calling thread: written before
    // ready is set, read after it is seen. A converted job's outputs wait in commits,
    // complete but under their temporary names, for the batch's sync; the worker puts
    // them in place after it, and the calling thread reads the result once the worker
    // has ended.
    struct Slot {
        TResult result;
        TDeferredCommits commits;
        std::atomic<bool> ready{false};
    };
    const std::size_t total = jobs.size();
    const auto slots = std::make_unique<Slot[]>(total);
    // The workers take jobs by next and share nothing else but the folders while they
    // convert; the calling thread reads the counts when it draws the progress, and is
    // woken only by the end of the last job.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> ended{0};
    std::atomic<std::size_t> begun{0};  // 1 + the job last begun; 0 before the first
    std::atomic<std::uint64_t> bytes{0};
    // After the last job the calling thread syncs the outputs of all, then each worker
    // renames its own; when a callback gives up, the calling thread does both itself.
    enum class TPhase { Converting, Synced, Abandoned };
    std::mutex lock;
    std::condition_variable allEnded, phaseChanged;
    TPhase phase = TPhase::Converting;  // under lock
    int syncError = 0;                  // under lock: the sync's errno, with Synced
    TFolders folders;
    const std::vector<std::size_t> order = TakeOrder(jobs);

    TSummary summary;
    std::size_t delivered = 0;
    const auto deliver = [&] {
        const TResult& result = slots[delivered].result;
        if (result.Outcome == TResult::TOutcome::Converted) ++summary.Converted;
        if (result.Outcome == TResult::TOutcome::Failed) ++summary.Failed;
        const std::size_t i = delivered++;  // delivered even when the callback throws
        if (report.Result) report.Result(jobs[i], result);
    };
    const auto showProgress = [&] {
        if (!report.Progress) return;
        TProgress progress;
        progress.Done = ended.load(std::memory_order_acquire);
        progress.Total = total;
        progress.BytesRead = bytes.load(std::memory_order_relaxed);
        progress.Seconds = secondsSince();
        if (const std::size_t b = begun.load(std::memory_order_relaxed); b > 0) progress.Current = jobs[b - 1].InputName;
        report.Progress(progress);
    };
    // The outputs of the converted jobs not yet delivered that still wait.
    const auto waiting = [&] {
        std::vector<TDeferredCommits*> lists;
        for (std::size_t i = delivered; i < total; ++i) {
            if (slots[i].ready.load(std::memory_order_acquire) && !slots[i].commits.Renames.empty()) {
                lists.push_back(&slots[i].commits);
            }
        }
        return lists;
    };
    // A job whose outputs could not be put in place fails.
    const auto failCommit = [](TResult& result, const std::string& failure) {
        if (failure.empty()) return;
        result.Outcome = TResult::TOutcome::Failed;
        result.Message = failure;
        result.Notice.clear();
    };

    {
        const auto worker = [&](std::stop_token stop) {
            TPackCache packs;
            std::vector<std::size_t> own;  // the jobs it converted, whose outputs wait
            while (!stop.stop_requested()) {
                const std::size_t taken = next.fetch_add(1, std::memory_order_relaxed);
                if (taken >= total) break;
                const std::size_t i = order[taken];
                begun.store(i + 1, std::memory_order_relaxed);
                Slot& slot = slots[i];
                try {
                    slot.result = Run(jobs[i], settings, packs, folders, slot.commits);
                } catch (...) {  // Run catches every std::exception; nothing else should come
                    DiscardDeferred(slot.commits);
                    slot.result = TResult();
                    slot.result.Outcome = TResult::TOutcome::Failed;
                    slot.result.Message = Text(TMsg::ReadFailedUnnamed);
                }
                if (!slot.commits.Renames.empty()) own.push_back(i);
                bytes.fetch_add(slot.result.BytesRead, std::memory_order_relaxed);
                slot.ready.store(true, std::memory_order_release);
                if (ended.fetch_add(1, std::memory_order_acq_rel) + 1 == total) {
                    const std::lock_guard<std::mutex> hold(lock);
                    allEnded.notify_one();
                }
            }
            int error = 0;
            {
                std::unique_lock<std::mutex> hold(lock);
                phaseChanged.wait(hold, [&] { return phase != TPhase::Converting; });
                if (phase == TPhase::Abandoned) return;
                error = syncError;
            }
            for (const std::size_t i : own) failCommit(slots[i].result, PutInPlace(slots[i].commits, error));
        };
        std::vector<std::jthread> pool;
        const std::size_t count = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(total, 1));
        pool.reserve(count);
        try {
            for (std::size_t w = 0; w < count && total > 0; ++w) {
                try {
                    pool.emplace_back(worker);
                } catch (const std::system_error&) {
                    if (pool.empty()) throw;
                    break;  // the system gives no more threads: the ones there take every job
                }
            }
            // While the workers convert: the results that need no sync (failures,
            // notices) as far as the jobs' order lets them out, and the progress.
            for (;;) {
                {
                    std::unique_lock<std::mutex> hold(lock);
                    if (allEnded.wait_for(hold, report.ProgressInterval,
                                          [&] { return ended.load(std::memory_order_acquire) == total; })) {
                        break;
                    }
                }
                while (delivered < total && slots[delivered].ready.load(std::memory_order_acquire) &&
                       slots[delivered].commits.Renames.empty()) {
                    deliver();
                }
                showProgress();
            }
            const int error = SyncOutputs(waiting());
            {
                const std::lock_guard<std::mutex> hold(lock);
                phase = TPhase::Synced;
                syncError = error;
            }
            phaseChanged.notify_all();
            pool.clear();  // each worker has put its outputs in place when it ends
        } catch (...) {
            // A callback gave up: the conversions under way end, and their outputs are
            // put in place like those before them (or removed, when that fails: no
            // result is told any more).
            {
                const std::lock_guard<std::mutex> hold(lock);
                if (phase == TPhase::Converting) phase = TPhase::Abandoned;
            }
            phaseChanged.notify_all();
            pool.clear();
            CommitTogether(waiting());
            throw;
        }
    }
    while (delivered < total) deliver();
    showProgress();
    summary.Seconds = secondsSince();
    return summary;
}

}  // namespace regmidi::batch
