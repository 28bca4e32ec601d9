#include "cli/Batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "cli/ZipSource.h"
#include "platform/Platform.h"

namespace regmidi::batch {

namespace fs = std::filesystem;

bool HasInputExtension(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return ext == ".rgl" || ext == ".vgm" || ext == ".vgz";
}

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

class TPlanner {
public:
    explicit TPlanner(const TPlanOptions& options) : options_(options) {}

    void Path(const std::string& path) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            const std::size_t before = jobs_.size();
            Folder(path, fs::path());
            if (jobs_.size() == before) Add(TJob::TKind::Notice, path, "no .rgl, .vgm or .vgz file in the folder");
        } else if (FileIsZip(path)) {
            Pack(path);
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

    void File(const std::string& path, const std::string& midi, const std::string& outputFolder) {
        TJob job;
        job.Kind = TJob::TKind::File;
        job.InputName = path;
        job.Source = path;
        job.MidiFileName = midi;
        job.OutputFolder = outputFolder;
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        job.Size = ec ? 0 : size;
        jobs_.push_back(std::move(job));
    }

    // The folder given, at relative below it.
    void Folder(const std::string& given, const fs::path& relative) {
        const fs::path folder = relative.empty() ? fs::path(given) : fs::path(given) / relative;
        struct Entry {
            std::string name;
            bool folder;
            bool file;
        };
        std::vector<Entry> entries;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            // Subfolders reached through a link are not entered: a link can lead back up.
            const bool isFolder = it->symlink_status(typeError).type() == fs::file_type::directory;
            const bool isFile = !isFolder && it->is_regular_file(typeError);
            entries.push_back({it->path().filename().string(), isFolder, isFile});
        }
        if (ec) {
            Add(TJob::TKind::Failure, folder.string(), "cannot read the folder: " + ec.message());
            return;
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        for (const Entry& e : entries) {
            if (e.folder) {
                if (options_.Recursive) Folder(given, relative / e.name);
            } else if (e.file && HasInputExtension(e.name)) {
                const std::string input = Joined(folder, e.name);
                if (options_.OutputDir.empty()) {
                    File(input, ChangeFileExt(input, ".mid"), "");
                } else {
                    const fs::path out = fs::path(options_.OutputDir) / relative;
                    File(input, Joined(out, ChangeFileExt(e.name, ".mid")), out.string());
                }
            }
        }
    }

    void Pack(const std::string& path) {
        std::vector<TZipArchive::TMember> members;
        try {
            members = TZipArchive(path).Members();
        } catch (const Exception& e) {
            Add(TJob::TKind::Failure, path, e.what());
            return;
        }
        const fs::path pack(path);
        if (options_.OutputDir.empty() && pack.extension().empty()) {
            Add(TJob::TKind::Failure, path,
                "the pack's name has no extension, so its folder beside it would have the pack's own name");
            return;
        }
        const fs::path folder = options_.OutputDir.empty() ? pack.parent_path() / pack.stem()
                                                           : fs::path(options_.OutputDir) / pack.stem();
        std::erase_if(members, [](const TZipArchive::TMember& m) { return m.Folder || !HasInputExtension(m.Name); });
        std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
            return MemberNameLess(a.Name, b.Name);
        });
        if (members.empty()) {
            Add(TJob::TKind::Notice, path, "no .rgl, .vgm or .vgz member in the pack");
            return;
        }
        for (const TZipArchive::TMember& m : members) {
            const std::string shown = path + "/" + Printable(m.Name);
            if (const std::string problem = MemberNameProblem(m.Name); !problem.empty()) {
                Add(TJob::TKind::Failure, shown, "refused, nothing of it is written: " + problem);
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
            jobs_.push_back(std::move(job));
        }
    }

    const TPlanOptions& options_;
    std::vector<TJob> jobs_;
};

// The one name of the file a path leads to, whether it exists yet or not.
std::string FileKey(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = fs::path(path);
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    if (ec) canonical = absolute.lexically_normal();
    return canonical.string();
}

// Jobs whose output another job writes first, or reads, and jobs whose input an earlier
// job writes, become failures naming the other.
void RefuseClashes(std::vector<TJob>& jobs) {
    struct Use {
        std::size_t job;
        bool output;
    };
    std::unordered_map<std::string, Use> seen;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        TJob& job = jobs[i];
        if (job.Kind != TJob::TKind::File && job.Kind != TJob::TKind::Member) continue;
        const std::string input = FileKey(job.Source);
        const std::string output = FileKey(job.MidiFileName);
        std::string clash;
        if (const auto found = seen.find(output); found != seen.end()) {
            const TJob& first = jobs[found->second.job];
            clash = found->second.output
                        ? "not converted: its output " + job.MidiFileName + " is also that of " + first.InputName
                        : "not converted: its output " + job.MidiFileName + " would replace the input " +
                              first.InputName;
        } else if (const auto read = seen.find(input); read != seen.end() && read->second.output) {
            clash = "not converted: it is the output of " + jobs[read->second.job].InputName;
        }
        if (!clash.empty()) {
            TJob refused;
            refused.Kind = TJob::TKind::Failure;
            refused.InputName = job.InputName;
            refused.Message = clash;
            job = std::move(refused);
            continue;
        }
        seen.emplace(input, Use{i, false});
        seen[output] = Use{i, true};
    }
}

void MakeFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw EInOutError("cannot create the folder " + folder + ": " + ec.message());
}

// The pack a worker read last, kept open for its next member.
class TPackCache {
public:
    const TZipArchive& Open(const std::string& fileName) {
        if (!archive_ || archive_->FileName() != fileName) {
            archive_.reset();
            archive_.emplace(fileName);
        }
        return *archive_;
    }

private:
    std::optional<TZipArchive> archive_;
};

TResult Run(const TJob& job, const TSettings& settings, TPackCache& packs) {
    TResult result;
    if (job.Kind == TJob::TKind::Failure || job.Kind == TJob::TKind::Notice) {
        result.Outcome = job.Kind == TJob::TKind::Failure ? TResult::TOutcome::Failed : TResult::TOutcome::Notice;
        result.Message = job.Message;
        return result;
    }
    try {
        // A converter of the job's own: nothing of an earlier conversion can reach it.
        TrglFormat format;
        format.Apply(settings);
        bool converted = false;
        if (job.Kind == TJob::TKind::File) {
            if (!job.OutputFolder.empty() && FileExists(job.Source)) MakeFolder(job.OutputFolder);
            converted = format.Convert(job.Source, job.MidiFileName);
        } else {
            const TZipArchive& pack = packs.Open(job.Source);
            if (pack.Member(job.MemberIndex).Name != job.MemberName) {
                throw EFormatError("cannot read " + job.InputName + ": the pack changed while it was converted");
            }
            TZipMemberSource member(pack, job.MemberIndex, job.InputName);
            // The whole member first: a checksum that fails at its end keeps every
            // output from being written, even where the converter stops reading early.
            Skip(member, UINT64_MAX);
            member.Rewind();
            MakeFolder(job.OutputFolder);
            converted = format.Convert(member, job.InputName, job.MidiFileName);
        }
        if (converted) {
            result.Outcome = TResult::TOutcome::Converted;
            result.Notice = format.Notice;
            result.ChipsNotConverted = format.ChipsNotConverted;
            result.Bank = format.Clock.ExtraMode;
        } else {
            result.Message = kNotConvertedText;
        }
    } catch (const std::exception& e) {
        result.Outcome = TResult::TOutcome::Failed;
        result.Message = e.what();
    }
    return result;
}

}  // namespace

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

    // What the workers hand over, under one lock.
    struct Shared {
        std::mutex lock;
        std::condition_variable ended;
        std::vector<std::optional<TResult>> results;
        std::size_t done = 0;
        std::uint64_t bytes = 0;
        std::size_t current = 0;
        bool begun = false;
        std::atomic<std::size_t> next{0};
    } shared;
    shared.results.resize(jobs.size());

    TSummary summary;
    {
        std::vector<std::jthread> pool;  // declared after shared: joined before it goes
        const std::size_t count = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(jobs.size(), 1));
        pool.reserve(count);
        const auto worker = [&](std::stop_token stop) {
            TPackCache packs;
            while (!stop.stop_requested()) {
                const std::size_t i = shared.next.fetch_add(1);
                if (i >= jobs.size()) return;
                {
                    const std::lock_guard<std::mutex> hold(shared.lock);
                    shared.current = i;
                    shared.begun = true;
                }
                TResult result;
                try {
                    result = Run(jobs[i], settings, packs);
                } catch (...) {  // Run catches every std::exception; nothing else should come
                    result.Outcome = TResult::TOutcome::Failed;
                    result.Message = kReadFailedText;
                }
                const std::lock_guard<std::mutex> hold(shared.lock);
                shared.results[i] = std::move(result);
                ++shared.done;
                shared.bytes += jobs[i].Size;
                shared.ended.notify_one();
            }
        };
        for (std::size_t w = 0; w < count && !jobs.empty(); ++w) {
            try {
                pool.emplace_back(worker);
            } catch (const std::system_error&) {
                if (pool.empty()) throw;
                break;  // the system gives no more threads: the ones there take every job
            }
        }

        std::size_t delivered = 0;
        std::vector<TResult> ready;
        while (delivered < jobs.size()) {
            TProgress progress;
            ready.clear();
            {
                std::unique_lock<std::mutex> hold(shared.lock);
                shared.ended.wait_for(hold, report.ProgressInterval,
                                      [&] { return shared.results[delivered].has_value(); });
                for (std::size_t i = delivered; i < jobs.size() && shared.results[i]; ++i) {
                    ready.push_back(std::move(*shared.results[i]));
                    shared.results[i].reset();
                }
                progress.Done = shared.done;
                progress.BytesRead = shared.bytes;
                if (shared.begun) progress.Current = jobs[shared.current].InputName;
            }
            progress.Total = jobs.size();
            for (const TResult& result : ready) {
                if (result.Outcome == TResult::TOutcome::Converted) ++summary.Converted;
                if (result.Outcome == TResult::TOutcome::Failed) ++summary.Failed;
                if (report.Result) report.Result(jobs[delivered], result);
                ++delivered;
            }
            progress.Seconds = secondsSince();
            if (report.Progress) report.Progress(progress);
        }
    }
    summary.Seconds = secondsSince();
    return summary;
}

}  // namespace regmidi::batch
