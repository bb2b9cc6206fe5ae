/*
 * Takes the package's files one at a time through a chain of asynchronous steps, each started by
 * the completion handler of the one before. A prepare worker decides whether a download is needed,
 * obtainUrl and startRequest send the GET, onRequestState hands the finished body to a verify
 * worker, and onWorkerFinished moves on. Retries and rate-limit waits come back through waitTimer_
 * to nextFile, so the resume offset is determined afresh. The cache entry changes hands between
 * threads: a worker has it while worker_ is joinable, the network thread writes to it under mutex_
 * during a request. A run ends in nextFile, fail or finishCancelled, which clear running_ and
 * report the stop.
 */
#include "download/download_service.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include <wx/string.h>

#include "download/download_failures.h"
#include "download/response_headers.h"
#include "foundation/byte_counts.h"
#include "foundation/failure_codes.h"
#include "foundation/status_model.h"
#include "foundation/status_snapshot.h"
#include "foundation/value_rules.h"
#include "foundation/wide_text.h"
#include "platform/web_policy.h"

namespace installer {

namespace {

using State = platform::WebRequest::State;
using Clock = std::chrono::steady_clock;

using namespace download_failures;
using namespace foundation_failures;

constexpr int kTickTimerId = 1;
constexpr int kWaitTimerId = 2;
constexpr int kWorkerFinishedId = 3;
constexpr int kTickMs = 100;
constexpr std::uint32_t kMaxAttempts = 3;
constexpr std::int32_t kRateLimitBudgetMs = 60000;
constexpr std::int32_t kAuthorizationTimeoutMs = 15000;
// A grant of 300 s is reused for the same file until just under 270 s after receivedAt; one of 30
// s or less serves just the request it was obtained for.
constexpr std::chrono::seconds kGrantMargin{30};

const wchar_t* const kReadyMessage = L"安装包已下载并通过大小和 SHA-256 校验。";

// Being listed here is not enough for a retry: fail() also needs the caller's permission, the
// error's own retryable flag and an attempt left.
bool isRetriedCode(const std::string& code) {
    using namespace failure_code;
    return code == kDownloadNetwork || code == kDownloadTimeout || code == kDownloadHttp ||
           code == kAuthorizeGateway || code == kDownloadRange || code == kDownloadIdentity ||
           code == kDownloadSize;
}

// After these codes fail() drops the partial, so the next attempt does not resume from bytes that
// may not belong to the file. Each is also a retried code.
bool discardsPartial(const std::string& code) {
    using namespace failure_code;
    return code == kDownloadRange || code == kDownloadIdentity || code == kDownloadSize;
}

}  // namespace

DownloadService::DownloadService(StatusModel* statusModel, DownloadConfig config)
    : statusModel_(statusModel),
      config_(std::move(config)),
      session_(std::make_unique<platform::WebSession>()),
      tickTimer_(this, kTickTimerId),
      waitTimer_(this, kWaitTimerId) {
    // With an empty apiBase authorizer_ stays null, and obtainUrl then accepts the manifest URL in
    // the test entry alone.
    if (!config_.apiBase.empty()) {
        authorizer_ = std::make_unique<DownloadAuthorizer>(
            config_.apiBase, config_.testEntry, kAuthorizationTimeoutMs, config_.previewToken);
        authorizer_->onOutcome = [this](const AuthorizeOutcome& outcome) { onAuthorized(outcome); };
    }
    Bind(platform::EVT_WEB_REQUEST_STATE, &DownloadService::onRequestState, this);
    Bind(wxEVT_TIMER, &DownloadService::onTick, this, kTickTimerId);
    Bind(wxEVT_TIMER, &DownloadService::onWaitElapsed, this, kWaitTimerId);
    Bind(wxEVT_THREAD, &DownloadService::onWorkerFinished, this, kWorkerFinishedId);
}

DownloadService::~DownloadService() {
    // Set before the join, because prepare and finalize watch this flag; otherwise the join could
    // last as long as hashing the whole file.
    cancel_.exchange(true);
    if (worker_.joinable()) {
        worker_.join();
    }
    tickTimer_.Stop();
    waitTimer_.Stop();
    // The session's network thread may be inside QueueEvent waiting for the lock: end it first,
    // without holding the lock, before the entry it writes to goes.
    session_.reset();
    request_ = {};
    authorizer_.reset();
    entry_.reset();
}

// Queuing passes ownership of the event, so the data branch must delete it itself. Handling data
// before returning means the chunk is written before the posting thread continues, instead of
// piling up in the GUI queue. The worker's completion event also passes through here, to the base
// class.
void DownloadService::QueueEvent(wxEvent* event) {
    if (event->GetEventType() == platform::EVT_WEB_REQUEST_DATA) {
        const std::unique_ptr<wxEvent> owned(event);
        onData(static_cast<const platform::WebRequestEvent&>(*event));
        return;
    }
    wxEvtHandler::QueueEvent(event);
}

void DownloadService::start(std::shared_ptr<const PreflightResult> preflight) {
    if (running_ || !preflight) {
        return;
    }
    preflight_ = std::move(preflight);
    result_ = std::make_shared<DownloadResult>();
    result_->preflight = preflight_;
    attempts_ = 0;
    fileIndex_ = 0;
    bytesHashed_ = 0;
    bytesDone_ = 0;
    bytesCompleted_ = 0;
    rateLimitWaitMs_ = 0;
    grant_.reset();
    reauthorized_ = false;
    entry_.reset();
    // Nothing else clears the flag, so once set it holds through all later steps of the run.
    cancel_.store(false);
    running_ = true;
    totalBytes_ = 0;
    try {
        for (const ManifestFile& file : preflight_->package.files) {
            totalBytes_ = addBytes(totalBytes_, file.bytes);
        }
    } catch (const PreflightError& error) {
        // A partial sum must not stay behind as the total, so it goes back to 0 before the run
        // ends with the error.
        totalBytes_ = 0;
        fail(error, false);
        return;
    }
    nextFile();
}

void DownloadService::retry() {
    if (!running_ && preflight_) {
        // start takes the pointer by value, so this copy keeps the result alive while it is moved
        // back into preflight_.
        start(preflight_);
    }
}

void DownloadService::cancel() {
    if (!running_) {
        StatusSnapshot cancelled;
        cancelled.phase = InstallPhase::Cancelled;
        cancelled.progress = -1.0;
        statusModel_->publish(cancelled);
        reportStopped();
        return;
    }
    cancel_.exchange(true);
    // Stopped first, so that a pending retry cannot re-enter nextFile after the cancel.
    waitTimer_.Stop();
    // Whatever is still working ends the run through its own notification; closing the entry here
    // would pull it away from under a request or a worker. When just a wait was pending, no
    // notification will come, so this call finishes the run itself.
    if (inFlight_) {
        cancelRequestOnce();
    } else if (authorizer_ && authorizer_->busy()) {
        authorizer_->cancel();
    } else if (!workerRunning()) {
        finishCancelled();
    }
    // A running worker stops within one read of hashing; its completion ends the run.
}

// Entry point for a new file and for another attempt at the same one: a retry leaves fileIndex_
// and entry_ as they are, so the same entry is prepared again.
void DownloadService::nextFile() {
    if (cancel_.load()) {
        finishCancelled();
        return;
    }
    if (fileIndex_ >= preflight_->package.files.size()) {
        // Cleared before the callbacks, so that onCompleted already sees the service as idle.
        running_ = false;
        bytesDone_ = 0;
        publish(InstallPhase::DownloadReady, kReadyMessage);
        const std::shared_ptr<const DownloadResult> result = result_;
        if (onCompleted) {
            onCompleted(result);
        }
        reportStopped();
        return;
    }
    try {
        if (!entry_) {
            entry_ = std::make_unique<CacheEntry>(*preflight_, fileIndex_);
            const std::uint64_t fileBytes = entry_->bytes;
            // Runs on the worker thread and therefore just stores an atomic, which onTick
            // publishes. The cap keeps progress within the file's share: 120 bytes reported for a
            // 100-byte file are stored as 100.
            entry_->hashProgress = [this, fileBytes](std::uint64_t total) {
                bytesHashed_.store(std::min(total, fileBytes));
            };
        }
        // Must come before the worker starts: until hashing reports bytes, the ticks republish
        // whatever phase the model holds.
        publish(InstallPhase::Preparing);
        startWorker(WorkerMode::Prepare);
    } catch (const PreflightError& error) {
        fail(error, false);
    } catch (...) {
        fail(cacheSetupFailed(), false);
    }
}

// The previous worker must be joined already, since assigning to a joinable std::thread terminates
// the program. The thread uses a raw pointer to the entry, so entry_ must not be reset before the
// join in onWorkerFinished.
void DownloadService::startWorker(WorkerMode mode) {
    bytesHashed_ = 0;
    tickTimer_.Start(kTickMs);
    CacheEntry* entry = entry_.get();
    worker_ = std::thread([this, entry, mode] {
        // No exception may leave the thread function, so both catch blocks turn failures into a
        // result that the GUI thread reports.
        WorkResult result;
        try {
            if (mode == WorkerMode::Prepare) {
                // True means the file is already verified and needs no request; false means it
                // must be downloaded from entry->offset on.
                result.ready = entry->prepare(&cancel_);
            } else {
                entry->finalize(&cancel_);
                result.ready = true;
            }
        } catch (const PreflightError& error) {
            result.error = error;
        } catch (...) {
            result.error = cacheWorkFailed();
        }
        auto* event = new wxThreadEvent(wxEVT_THREAD, kWorkerFinishedId);
        event->SetPayload(result);
        QueueEvent(event);
    });
}

void DownloadService::onWorkerFinished(wxThreadEvent& event) {
    // Joining first makes workerRunning() false, which the ticks, cancel() and the next
    // startWorker rely on, and leaves the entry to this thread.
    if (worker_.joinable()) {
        worker_.join();
    }
    tickTimer_.Stop();
    const WorkResult result = event.GetPayload<WorkResult>();
    // A cancel outranks the worker's result, even when the worker failed or finished the file.
    if (cancel_.load()) {
        finishCancelled();
        return;
    }
    if (result.error) {
        fail(*result.error, false);
        return;
    }
    // After a prepare this is the resume position that startRequest puts into the Range header.
    bytesDone_ = entry_->offset;
    if (!result.ready) {
        obtainUrl();
        return;
    }
    result_->payloadPaths.push_back(entry_->payloadPath);
    try {
        bytesCompleted_ = addBytes(bytesCompleted_, entry_->bytes);
    } catch (const PreflightError& error) {
        fail(error, false);
        return;
    }
    // The file now counts in bytesCompleted_; leaving its bytes here as well would count them
    // twice in publish.
    bytesDone_ = 0;
    bytesHashed_ = 0;
    ++fileIndex_;
    // The attempt count, the single reauthorization and the rate-limit budget apply per file.
    attempts_ = 0;
    reauthorized_ = false;
    rateLimitWaitMs_ = 0;
    entry_.reset();
    nextFile();
}

void DownloadService::obtainUrl() {
    const ManifestFile& file = preflight_->package.files.at(fileIndex_);
    try {
        checkUrl(file.url, config_.testEntry);
        if (authorizer_) {
            if (grant_ && grant_->manifestUrl == file.url && grant_->ttlSeconds > 0 &&
                Clock::now() + kGrantMargin <
                    grant_->receivedAt + std::chrono::seconds(grant_->ttlSeconds)) {
                startRequest(grant_->signedUrl);
                return;
            }
            grant_.reset();
            // The answer arrives later in onAuthorized, which starts the request with the new
            // grant.
            authorizer_->authorize(*preflight_, file);
            return;
        }
        if (!config_.testEntry) {
            throw apiUnconfigured();
        }
        startRequest(file.url);
    } catch (const PreflightError& error) {
        fail(error, false);
    }
}

void DownloadService::onAuthorized(const AuthorizeOutcome& outcome) {
    if (!running_) {
        return;
    }
    if (cancel_.load()) {
        finishCancelled();
        return;
    }
    if (outcome.grant) {
        grant_ = outcome.grant;
        try {
            startRequest(grant_->signedUrl);
        } catch (const PreflightError& error) {
            fail(error, false);
        }
        return;
    }
    // An outcome with neither grant nor error still gets an error, so the run cannot hang without
    // an end.
    const PreflightError error = outcome.error.value_or(authorizationWithoutAnswer());
    // The waits of one file share the budget: after a wait of 40 s, a further 30 s would make
    // 70000 ms and fails instead. The 64-bit product keeps a huge Retry-After from overflowing,
    // and passing the check means the 32-bit product below fits.
    if (error.code == failure_code::kAuthorizeLimited && outcome.retryAfterSeconds > 0 &&
        static_cast<std::int64_t>(outcome.retryAfterSeconds) * 1000 + rateLimitWaitMs_ <=
            kRateLimitBudgetMs) {
        const std::int32_t waitMs = outcome.retryAfterSeconds * 1000;
        try {
            // Closed for the wait, because the timer leads to nextFile, which prepares the entry
            // again. attempts_ is untouched; the budget alone limits these waits.
            entry_->close();
        } catch (const PreflightError& closeError) {
            fail(closeError, false);
            return;
        }
        rateLimitWaitMs_ += waitMs;
        publish(InstallPhase::RetryWaiting,
                wxString::Format(L"下载请求较多，%d 秒后重新申请...", outcome.retryAfterSeconds)
                    .ToStdWstring());
        waitTimer_.StartOnce(std::max(waitMs, 1));
        return;
    }
    if (error.code == failure_code::kAuthorizeGateway) {
        try {
            entry_->close();
        } catch (const PreflightError& closeError) {
            fail(closeError, false);
            return;
        }
        // Counted here because startRequest, which counts the other attempts, was not reached.
        ++attempts_;
        fail(error, true);
        return;
    }
    fail(error, false);
}

// Raises the set-up failures; the caller reports them without retry.
void DownloadService::startRequest(const std::string& url) {
    if (!session_->isOpened()) {
        throw networkServiceUnavailable();
    }
    // A fresh id lets onData and onRequestState ignore events still arriving from an earlier
    // request.
    const int id = ++requestId_;
    request_ = session_->createRequest(this, url, id);
    if (!request_.isOk()) {
        throw downloadRequestNotCreated();
    }
    // Offsets, sizes and the hash refer to the file's bytes as served, so the HTTP layer must not
    // unpack the body.
    if (!platform::disableDecompression(*session_)) {
        throw connectionSetupFailed();
    }
    request_.setStorage(platform::WebRequest::Storage::None);
    request_.setHeader("Accept-Encoding", "identity");
    const std::uint64_t resumeAt = bytesDone_.load();
    // With 1000 bytes kept the header is "bytes=1000-", which asks for the 1001st byte onwards.
    // If-Match makes the server refuse if the file no longer has the stored ETag, so parts of two
    // versions are not joined.
    if (resumeAt != 0) {
        request_.setHeader("Range", "bytes=" + std::to_string(resumeAt) + "-");
        request_.setHeader("If-Match", entry_->etag);
    }
    request_.setMethod("GET");
    {
        // The network thread reads these fields once the request runs, so they are reset before
        // start(). Setting lastDataTime_ now makes a server that sends nothing at all count as
        // stalled too.
        const std::lock_guard lock(mutex_);
        storedFailure_.reset();
        acceptingData_ = true;
        responseAccepted_ = false;
        bytesReceived_ = 0;
        requestedUrl_ = url;
        lastDataTime_ = Clock::now();
        speedSamples_.reset(lastDataTime_);
    }
    // Must be set before start(), which delivers Active from inside: without it, cancelRequestOnce
    // would ignore a failed redirect policy.
    inFlight_ = true;
    cancelSent_ = false;
    speed_ = 0.0;
    ++attempts_;
    tickTimer_.Start(kTickMs);
    publish(InstallPhase::Downloading);
    request_.start();
}

// While a failure is stored the ticks call this repeatedly; cancelSent_ lets one cancel through
// per request.
void DownloadService::cancelRequestOnce() {
    if (inFlight_ && !cancelSent_) {
        cancelSent_ = true;
        request_.cancel();
    }
}

void DownloadService::onData(const platform::WebRequestEvent& event) {
    const std::lock_guard lock(mutex_);
    // Drops chunks that arrive after the request ended, belong to an earlier one, or follow a
    // cancel or the first failure, so nothing is written behind a gap.
    if (!acceptingData_ || event.GetId() != requestId_.load() || cancel_.load() || storedFailure_) {
        return;
    }
    try {
        // The headers are checked on the first chunk, before its bytes reach the file; a rejected
        // response throws and leaves the partial unwritten.
        if (!responseAccepted_) {
            checkHeaders(event.request().response());
        }
        const std::string& data = event.data();
        entry_->write(data.data(), data.size());
        bytesDone_ = entry_->offset;
        bytesReceived_ += data.size();
        lastDataTime_ = Clock::now();
    } catch (const PreflightError& error) {
        storedFailure_ = error;
    } catch (...) {
        storedFailure_ = cacheWriteFailed();
    }
    // A stored failure is acted on by the next tick, on the GUI thread.
}

// Under the lock.
void DownloadService::checkHeaders(const platform::WebResponse& response) {
    if (!response.isOk()) {
        throw noResponse();
    }
    ResponseHeaders headers;
    headers.status = response.status();
    headers.url = response.url();
    headers.contentRange = response.header("Content-Range");
    headers.contentLength = response.header("Content-Length");
    headers.etag = response.header("ETag");
    headers.contentEncoding = response.header("Content-Encoding");
    entry_->checkResponse(headers, requestedUrl_);
    // Read again so that bytesDone_ follows any change the check made to the offset.
    bytesDone_ = entry_->offset;
    responseAccepted_ = true;
}

void DownloadService::onRequestState(platform::WebRequestEvent& event) {
    if (event.GetId() != requestId_.load() || !(event.request() == request_)) {
        return;  // a notification of an earlier request
    }
    const State state = event.state();
    if (state == State::Active) {
        // Delivered inside start(), before anything is sent.
        if (!platform::refuseRedirects(event.request())) {
            {
                const std::lock_guard lock(mutex_);
                if (!storedFailure_) {
                    storedFailure_ = downloadRedirectPolicyFailed();
                }
            }
            cancelRequestOnce();
        }
        return;
    }
    // The first final state clears inFlight_, so a later notification of the same request does
    // nothing.
    if (state == State::Idle || !inFlight_) {
        return;
    }
    inFlight_ = false;
    tickTimer_.Stop();

    std::optional<PreflightError> failure;
    {
        // Taking the lock waits for a chunk being written; clearing acceptingData_ then bars
        // further ones, so close() cannot collide with a write.
        const std::lock_guard lock(mutex_);
        acceptingData_ = false;
        try {
            entry_->close();
            // Looked at before the request's state: a stored failure makes the service cancel the
            // request, which would otherwise be reported as a broken connection.
            if (storedFailure_) {
                failure = storedFailure_;
            } else if (!cancel_.load()) {
                // A response without a body brings no data event, so its headers are checked here
                // and an error status still gets its own failure.
                if (!responseAccepted_) {
                    checkHeaders(event.response());
                }
                if (state != State::Completed) {
                    throw connectionBroken();
                }
                // A request can complete short of the manifest size: 900 of 1000 bytes is a
                // failure, not a file to hash.
                if (entry_->offset != entry_->bytes) {
                    throw endedEarly();
                }
            }
        } catch (const PreflightError& error) {
            failure = error;
        } catch (...) {
            failure = saveFailed();
        }
    }
    bytesDone_ = entry_->offset;
    if (cancel_.load()) {
        finishCancelled();
        return;
    }
    if (failure) {
        // A refused signed URL gets one new grant per file. Taking back the attempt counted by
        // startRequest keeps this detour from using up a retry, and dropping the grant forces
        // obtainUrl to ask again.
        if (failure->code == failure_code::kDownloadForbidden && authorizer_ && !reauthorized_) {
            reauthorized_ = true;
            grant_.reset();
            --attempts_;
            nextFile();
            return;
        }
        fail(*failure, true);
        return;
    }
    publish(InstallPhase::Verifying);
    startWorker(WorkerMode::Verify);
}

// One timer serves both the worker and the request. Hashing during a prepare shows as Verifying as
// soon as its first bytes are counted.
void DownloadService::onTick(wxTimerEvent&) {
    if (workerRunning()) {
        if (!cancel_.load()) {
            publish(bytesHashed_.load() != 0 ? InstallPhase::Verifying
                                             : statusModel_->current().phase);
        }
        return;
    }
    if (!inFlight_) {
        return;
    }
    bool failed = false;
    {
        const std::lock_guard lock(mutex_);
        const Clock::time_point now = Clock::now();
        speed_ = speedSamples_.update(now, bytesReceived_);
        // Stalls are measured from the last written chunk, not from the start, so a slow but
        // steady download goes on.
        if (!storedFailure_ &&
            now - lastDataTime_ > std::chrono::milliseconds(config_.stallTimeoutMs)) {
            storedFailure_ = stalled();
        }
        failed = storedFailure_.has_value();
    }
    if (failed) {
        // The run does not end here: the cancelled request's final state reaches onRequestState,
        // which reports the stored failure.
        cancelRequestOnce();
    } else if (!cancel_.load()) {
        publish(InstallPhase::Downloading);
    }
}

void DownloadService::onWaitElapsed(wxTimerEvent&) {
    if (running_) {
        nextFile();
    }
}

// Either schedules another attempt, leaving running_ set, or ends the run with an Error snapshot.
// A partial that cannot be discarded ends it too, since retrying would meet the same bytes.
void DownloadService::fail(PreflightError error, bool retryAllowed) {
    tickTimer_.Stop();
    if (entry_ && discardsPartial(error.code)) {
        try {
            entry_->discard();
            bytesDone_ = 0;
        } catch (...) {
            fail(discardFailed(), false);
            return;
        }
    }
    // attempts_ already includes the attempt that failed: after the first the message shows 2/3,
    // after the third 3 < 3 is false and the error is final.
    if (retryAllowed && isRetriedCode(error.code) && error.retryable && attempts_ < kMaxAttempts) {
        publish(InstallPhase::RetryWaiting,
                wxString::Format(L"连接中断，正在重试（%u/%u）...", attempts_ + 1, kMaxAttempts)
                    .ToStdWstring());
        // With a base delay of 1000 ms the waits are 1000 and then 2000 ms. The test for 0 avoids
        // unsigned wrap-around, and the clamp fits the delay to the timer's int.
        const std::uint32_t exponent = attempts_ == 0 ? 0 : attempts_ - 1;
        const std::int64_t delay = static_cast<std::int64_t>(config_.retryBaseDelayMs) << exponent;
        waitTimer_.StartOnce(
            static_cast<int>(std::clamp<std::int64_t>(delay, 1, std::numeric_limits<int>::max())));
        return;
    }
    running_ = false;
    StatusSnapshot snapshot;
    snapshot.phase = InstallPhase::Error;
    snapshot.message = wideFromUtf8(error.what());
    snapshot.code = error.code;
    snapshot.retryable = error.retryable;
    snapshot.preflightResult = preflight_;
    snapshot.progress = -1.0;
    statusModel_->publish(snapshot);
    reportStopped();
}

// Closes the entry without the lock, so callers must have seen the worker joined and the request
// ended.
void DownloadService::finishCancelled() {
    if (entry_) {
        try {
            entry_->close();
        } catch (...) {
            // A partial that cannot be flushed now is re-examined by the next run.
        }
    }
    running_ = false;
    tickTimer_.Stop();
    waitTimer_.Stop();
    publish(InstallPhase::Cancelled);
    reportStopped();
}

void DownloadService::publish(InstallPhase phase, const std::wstring& message) {
    StatusSnapshot snapshot;
    snapshot.phase = phase;
    const std::uint64_t done = bytesDone_.load();
    const std::uint64_t hashed = bytesHashed_.load();
    snapshot.downloadedBytes = std::min(done + bytesCompleted_, totalBytes_);
    snapshot.totalBytes = totalBytes_;
    snapshot.bytesPerSecond = phase == InstallPhase::Downloading ? speed_ : 0.0;
    snapshot.message = message;
    snapshot.preflightResult = preflight_;
    if (phase == InstallPhase::DownloadReady) {
        snapshot.downloadResult = result_;
    }
    // Guards the divisions below; -1 stands for unknown progress.
    if (totalBytes_ == 0) {
        snapshot.progress = -1.0;
    } else if (phase == InstallPhase::DownloadReady) {
        snapshot.progress = 0.8;
    } else {
        const auto total = static_cast<double>(totalBytes_);
        const auto completed = static_cast<double>(bytesCompleted_);
        // Downloading weighs 0.7, hashing 0.08, and 0.02 is the starting value, so a fully hashed
        // package reaches the 0.8 of DownloadReady. With 1000 bytes in total, 400 completed, 300
        // done and none hashed: 0.49 + 0.02 + 0.032 = 0.542. The larger of done and hashed counts,
        // because a prepare hashes before bytesDone_ is known.
        snapshot.progress =
            (completed + static_cast<double>(std::max(done, hashed))) * 0.7 / total + 0.02 +
            (completed + static_cast<double>(hashed)) * 0.08 / total;
    }
    statusModel_->publish(snapshot);
}

}  // namespace installer
