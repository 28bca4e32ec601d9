#include "cli/BatchRun.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "cli/ZipSource.h"
#include "platform/ByteSource.h"
#include "platform/Messages.h"
#include "platform/Platform.h"

namespace regmidi::batch {

namespace fs = std::filesystem;

unsigned DefaultWorkers() { return std::max(1u, std::thread::hardware_concurrency()); }

namespace {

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

// The result of a job with nothing to convert (Failure, Notice); nullopt for a job that
// converts (File, Member).
std::optional<TResult> NothingToConvert(const TJob& job) {
    if (job.Kind != TJob::TKind::Failure && job.Kind != TJob::TKind::Notice) return std::nullopt;
    TResult result;
    result.Outcome = job.Kind == TJob::TKind::Failure ? TResult::TOutcome::Failed : TResult::TOutcome::Notice;
    result.Message = job.Message;
    return result;
}

// The input of a job that converts, open: standard input's bytes, the file, or the
// pack's member (the pack from packs); named in messages as the job's input, standard
// input by its own name. Raises what the opening raises, and EFormatError when the
// pack's member at the job's index is no longer the one planned.
class TJobInput {
public:
    TJobInput(const TJob& job, TPackCache& packs) {
        if (job.Kind == TJob::TKind::File && job.Held) {
            held_ = job.Held.get();
            source_ = &memory_.emplace(*job.Held);
            name_ = std::string(kStandardInputName);
            size_ = job.Held->size();
        } else if (job.Kind == TJob::TKind::File) {
            source_ = &file_.emplace(job.Source);
            name_ = job.Source;
            size_ = file_->SizeHint();
        } else {
            const TZipArchive& pack = packs.Open(job.Source, job.Held);
            if (pack.Member(job.MemberIndex).Name != job.MemberName) {
                throw EFormatError(WithCause(Text(TMsg::ReadFailed, {job.InputName}), Text(TMsg::PackChanged)));
            }
            source_ = &member_.emplace(pack, job.MemberIndex, job.InputName);
            name_ = job.InputName;
            size_ = job.Size;
        }
    }

    // Bytes of the input, for the rate: a file's size when opened, a member's bytes in
    // the pack.
    std::uint64_t Size() const { return size_; }

    // A member read to its end and rewound: a checksum that fails at its end keeps every
    // output from being written, even where the converter stops reading early. Nothing
    // for the other inputs, whose reads fail where they fail.
    void CheckWholeMember() {
        if (!member_) return;
        Skip(*member_, UINT64_MAX);
        member_->Rewind();
    }

    // The conversion into midiFileName (and the bank beside it).
    bool Convert(TrglFormat& format, const std::string& midiFileName) {
        if (file_) return format.Convert(*file_, name_, midiFileName);
        return format.Convert(*source_, name_, midiFileName);
    }

    // The conversion into images in memory.
    bool ConvertInMemory(TrglFormat& format, TrglFormat::TOutputImages& images, std::uint64_t& bytesRead) {
        std::vector<std::uint8_t> read;
        const std::span<const std::uint8_t> whole = held_ ? std::span<const std::uint8_t>(*held_) : ReadWhole(read);
        bytesRead = whole.size();
        return format.ConvertInMemory(whole, images, name_);
    }

private:
    // The input read to its end into bytes: as much as the size says at once, the rest
    // by blocks.
    std::span<const std::uint8_t> ReadWhole(std::vector<std::uint8_t>& bytes) {
        bytes.resize(static_cast<std::size_t>(size_));
        bytes.resize(source_->Read(bytes.data(), bytes.size()));
        std::uint8_t block[65536];
        for (std::size_t got; (got = source_->Read(block, sizeof block)) > 0;) bytes.insert(bytes.end(), block, block + got);
        return bytes;
    }

    std::optional<TMemorySource> memory_;
    std::optional<TFileReader> file_;
    std::optional<TZipMemberSource> member_;
    TByteSource* source_ = nullptr;                  // the one of the three that is open
    const std::vector<std::uint8_t>* held_ = nullptr;  // standard input's bytes
    std::string name_;
    std::uint64_t size_ = 0;
};

// A result from the converter: converted or refused.
void TakeOutcome(TResult& result, const TrglFormat& format, bool converted) {
    if (!converted) {
        result.Message = format.Refusal;
        return;
    }
    result.Outcome = TResult::TOutcome::Converted;
    result.Notice = format.Notice;
    result.ChipsNotConverted = format.ChipsNotConverted;
}

// The job converted, its outputs' commits left in commits (empty unless it converted).
TResult Run(const TJob& job, const TSettings& settings, TPackCache& packs, TFolders& folders, TDeferredCommits& commits) {
    if (std::optional<TResult> nothing = NothingToConvert(job)) return std::move(*nothing);
    TResult result;
    try {
        const TDeferCommits deferred(commits);
        // A converter of the job's own: nothing of an earlier conversion can reach it.
        TrglFormat format;
        format.Settings = settings;
        TJobInput input(job, packs);
        input.CheckWholeMember();
        result.BytesRead = input.Size();
        if (!job.OutputFolder.empty()) folders.Make(job.OutputFolder);
        TakeOutcome(result, format, input.Convert(format, job.MidiFileName));
        if (result.Outcome == TResult::TOutcome::Converted) result.Bank = format.Clock.ExtraMode();
    } catch (const std::exception& e) {
        DiscardDeferred(commits);
        result.Outcome = TResult::TOutcome::Failed;
        result.Message = e.what();
    }
    return result;
}

// One batch under way. The workers take jobs in TakeOrder's order and share nothing
// else but the folders while they convert; what the worker that ran a job leaves for
// the calling thread is in the job's slot. The calling thread hands the results on in
// the jobs' order and draws the progress; after the last job it syncs the outputs of
// all, then each worker renames its own. When a callback gives up, the calling thread
// does both itself.
class TBatch {
public:
    TBatch(const std::vector<TJob>& jobs, const TSettings& settings, const TReport& report)
        : jobs_(jobs), settings_(settings), report_(report), start_(Clock::now()), total_(jobs.size()),
          slots_(std::make_unique<TJobSlot[]>(jobs.size())), order_(TakeOrder(jobs)) {}

    TSummary RunAll(unsigned workers) {
        {
            std::vector<std::jthread> pool;
            try {
                StartWorkers(pool, workers);
                DeliverWhileConverting();
                SyncAndPutInPlace(pool);
            } catch (...) {
                Abandon(pool);
                throw;
            }
        }
        while (delivered_ < total_) Deliver();
        ShowProgress();
        summary_.Seconds = SecondsSince();
        return summary_;
    }

private:
    using Clock = std::chrono::steady_clock;

    // What the worker that ran a job leaves for the calling thread: written before ready
    // is set, read after it is seen. A converted job's outputs wait in commits, complete
    // but under their temporary names, for the batch's sync; the worker puts them in
    // place after it, and the calling thread reads the result once the worker has ended.
    struct TJobSlot {
        TResult result;
        TDeferredCommits commits;
        std::atomic<bool> ready{false};
    };
    enum class TPhase { Converting, Synced, Abandoned };

    double SecondsSince() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    // --- the workers ---------------------------------------------------------------------

    void StartWorkers(std::vector<std::jthread>& pool, unsigned workers) {
        const std::size_t count = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(total_, 1));
        pool.reserve(count);
        for (std::size_t w = 0; w < count && total_ > 0; ++w) {
            try {
                pool.emplace_back([this](std::stop_token stop) { Work(stop); });
            } catch (const std::system_error&) {
                if (pool.empty()) throw;
                break;  // the system gives no more threads: the ones there take every job
            }
        }
    }

    // A worker: jobs converted until none is left, then, once the outputs are synced, its
    // own converted jobs' outputs put in place.
    void Work(const std::stop_token& stop) {
        TPackCache packs;
        std::vector<std::size_t> own;  // the jobs it converted, whose outputs wait
        while (!stop.stop_requested()) {
            const std::size_t taken = next_.fetch_add(1, std::memory_order_relaxed);
            if (taken >= total_) break;
            const std::size_t i = order_[taken];
            Convert(i, packs);
            if (!slots_[i].commits.Renames.empty()) own.push_back(i);
            EndJob(i);
        }
        int error = 0;
        if (!AwaitSync(error)) return;
        for (const std::size_t i : own) FailCommit(slots_[i].result, PutInPlace(slots_[i].commits, error));
    }

    void Convert(std::size_t i, TPackCache& packs) {
        begun_.store(i + 1, std::memory_order_relaxed);
        TJobSlot& slot = slots_[i];
        try {
            slot.result = Run(jobs_[i], settings_, packs, folders_, slot.commits);
        } catch (...) {  // Run catches every std::exception; nothing else should come
            DiscardDeferred(slot.commits);
            slot.result = TResult();
            slot.result.Outcome = TResult::TOutcome::Failed;
            slot.result.Message = Text(TMsg::ReadFailedUnnamed);
        }
    }

    // Job i's slot handed over; the calling thread woken by the last job's end.
    void EndJob(std::size_t i) {
        bytes_.fetch_add(slots_[i].result.BytesRead, std::memory_order_relaxed);
        slots_[i].ready.store(true, std::memory_order_release);
        if (ended_.fetch_add(1, std::memory_order_acq_rel) + 1 == total_) {
            const std::lock_guard<std::mutex> hold(lock_);
            allEnded_.notify_one();
        }
    }

    // Waits for the sync of the outputs; false when the batch was abandoned instead, error
    // the sync's errno otherwise.
    bool AwaitSync(int& error) {
        std::unique_lock<std::mutex> hold(lock_);
        phaseChanged_.wait(hold, [&] { return phase_ != TPhase::Converting; });
        if (phase_ == TPhase::Abandoned) return false;
        error = syncError_;
        return true;
    }

    // A job whose outputs could not be put in place fails.
    static void FailCommit(TResult& result, const std::string& failure) {
        if (failure.empty()) return;
        result.Outcome = TResult::TOutcome::Failed;
        result.Message = failure;
        result.Notice.clear();
    }

    // --- the calling thread --------------------------------------------------------------

    // While the workers convert: the results that need no sync (failures, notices) as far
    // as the jobs' order lets them out, and the progress, until the last job has ended.
    void DeliverWhileConverting() {
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(lock_);
                if (allEnded_.wait_for(hold, report_.ProgressInterval,
                                       [&] { return ended_.load(std::memory_order_acquire) == total_; })) {
                    return;
                }
            }
            while (delivered_ < total_ && slots_[delivered_].ready.load(std::memory_order_acquire) &&
                   slots_[delivered_].commits.Renames.empty()) {
                Deliver();
            }
            ShowProgress();
        }
    }

    // One sync of the waiting outputs; then each worker renames its own and ends.
    void SyncAndPutInPlace(std::vector<std::jthread>& pool) {
        const int error = SyncOutputs(Waiting());
        {
            const std::lock_guard<std::mutex> hold(lock_);
            phase_ = TPhase::Synced;
            syncError_ = error;
        }
        phaseChanged_.notify_all();
        pool.clear();  // each worker has put its outputs in place when it ends
    }

    // A callback gave up: the conversions under way end, and their outputs are put in
    // place like those before them (or removed, when that fails: no result is told any
    // more).
    void Abandon(std::vector<std::jthread>& pool) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (phase_ == TPhase::Converting) phase_ = TPhase::Abandoned;
        }
        phaseChanged_.notify_all();
        pool.clear();
        CommitTogether(Waiting());
    }

    // The outputs of the converted jobs not yet delivered that still wait.
    std::vector<TDeferredCommits*> Waiting() {
        std::vector<TDeferredCommits*> lists;
        for (std::size_t i = delivered_; i < total_; ++i) {
            if (slots_[i].ready.load(std::memory_order_acquire) && !slots_[i].commits.Renames.empty()) {
                lists.push_back(&slots_[i].commits);
            }
        }
        return lists;
    }

    // The next job's result counted and handed to the front end.
    void Deliver() {
        const TResult& result = slots_[delivered_].result;
        if (result.Outcome == TResult::TOutcome::Converted) ++summary_.Converted;
        if (result.Outcome == TResult::TOutcome::Failed) ++summary_.Failed;
        const std::size_t i = delivered_++;  // delivered even when the callback throws
        if (report_.Result) report_.Result(jobs_[i], result);
    }

    void ShowProgress() {
        if (!report_.Progress) return;
        TProgress progress;
        progress.Done = ended_.load(std::memory_order_acquire);
        progress.Total = total_;
        progress.BytesRead = bytes_.load(std::memory_order_relaxed);
        progress.Seconds = SecondsSince();
        if (const std::size_t b = begun_.load(std::memory_order_relaxed); b > 0) progress.Current = jobs_[b - 1].InputName;
        report_.Progress(progress);
    }

    const std::vector<TJob>& jobs_;
    const TSettings& settings_;
    const TReport& report_;
    const Clock::time_point start_;
    const std::size_t total_;
    const std::unique_ptr<TJobSlot[]> slots_;
    const std::vector<std::size_t> order_;
    TFolders folders_;
    // Read by the calling thread for the progress; it is woken only by the end of the
    // last job.
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> ended_{0};
    std::atomic<std::size_t> begun_{0};  // 1 + the job last begun; 0 before the first
    std::atomic<std::uint64_t> bytes_{0};
    std::mutex lock_;
    std::condition_variable allEnded_, phaseChanged_;
    TPhase phase_ = TPhase::Converting;  // under lock_
    int syncError_ = 0;                  // under lock_: the sync's errno, with Synced
    // The calling thread's alone.
    TSummary summary_;
    std::size_t delivered_ = 0;
};

}  // namespace

TResult ConvertInMemory(const TJob& job, const TSettings& settings, std::vector<std::uint8_t>& midi) {
    if (std::optional<TResult> nothing = NothingToConvert(job)) return std::move(*nothing);
    TResult result;
    try {
        TPackCache pack;
        TJobInput input(job, pack);
        TrglFormat format;
        format.Settings = settings;
        TrglFormat::TOutputImages images;
        TakeOutcome(result, format, input.ConvertInMemory(format, images, result.BytesRead));
        if (result.Outcome == TResult::TOutcome::Converted) midi = std::move(images.Midi);
    } catch (const std::exception& e) {
        result.Outcome = TResult::TOutcome::Failed;
        result.Message = e.what();
    }
    return result;
}

TSummary RunBatch(const std::vector<TJob>& jobs, const TSettings& settings, unsigned workers, const TReport& report) {
    return TBatch(jobs, settings, report).RunAll(workers);
}

}  // namespace regmidi::batch
