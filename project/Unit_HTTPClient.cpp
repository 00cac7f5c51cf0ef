/*
 * Runs one blocking GET or POST at a time on a libcurl handle that is kept between requests.
 * Callers first set up header lines, form parts or Document; HTTPMethod then rebuilds the handle's
 * options, gives libcurl static callbacks with the client as their argument, and waits. During the
 * transfer these callbacks feed the request body, store the reply and report progress, turning C++
 * exceptions into codes that make libcurl stop. Header lines and form parts stay in place for the
 * next request until Clear removes them.
 */
#include "project/Unit_HTTPClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"

void HTTPGlobalInit()
{
    // The flag lets each constructor call this without repeating the initialisation, also when
    // several threads do so at once.
    static std::once_flag Once;
    std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHTTPURL(const std::string& URL)
{
    const std::string L = LowerCaseASCII(URL.substr(0, 8));
    return L.rfind("http://", 0) == 0 || L.rfind("https://", 0) == 0;
}

THTTPClient::THTTPClient()
{
    HTTPGlobalInit();
    FCurl = curl_easy_init();
    if (!FCurl)
        throw Exception("could not create the HTTP client");
}

THTTPClient::~THTTPClient()
{
    curl_easy_cleanup(static_cast<CURL*>(FCurl));
}

// Proxy, time-out, CAFile, ResponseTarget and OnStatus keep their values, so the client can be
// used again with the same setup.
void THTTPClient::Clear()
{
    FHeaders.clear();
    FForm.clear();
    Document.Clear();
    MimeType.clear();
    ResultCode = 0;
    RequestSize = 0;
    ErrorText.clear();
}

void THTTPClient::AddHeader(const std::string& Line)
{
    FHeaders.push_back(Line);
}

void THTTPClient::AddFormField(const std::string& Name, const std::string& Value)
{
    TFormPart P;
    P.Name = Name;
    P.Value = Value;
    FForm.push_back(std::move(P));
}

void THTTPClient::AddFormFile(const std::string& Name, const std::string& FileName, const std::string& ContentType,
                              TStream& Data)
{
    TFormPart P;
    P.Name = Name;
    P.IsFile = true;
    P.FileName = FileName;
    P.ContentType = ContentType;
    P.Data = &Data;
    FForm.push_back(std::move(P));
}

void THTTPClient::ApplyProxySettings()
{
    TSettings* S = GlobalSettings();
    if (!S || !S->GetUseProxy())
        return;
    ProxyHost = S->GetProxyServer();
    ProxyPort = Format("%d", S->GetProxyPort());
    if (S->GetProxyAuth()) {
        ProxyUser = S->GetProxyUserName();
        ProxyPass = S->GetProxyPassword();
    }
}

size_t THTTPClient::WriteCallback(char* Ptr, size_t Size, size_t Count, void* Self)
{
    auto* C = static_cast<THTTPClient*>(Self);
    const size_t N = Size * Count;
    try {
        TStream* Target = C->ResponseTarget ? C->ResponseTarget : &C->Document;
        // The limit applies to Document only and is tested before the write: at the default of 64
        // MiB, a chunk that brings the total to exactly 64 MiB still fits.
        if (!C->ResponseTarget && C->Document.GetSize() + static_cast<int64_t>(N) > C->MaxDocumentSize)
            throw EWriteError("reply too large");
        Target->WriteBuffer(Ptr, static_cast<int64_t>(N));
    } catch (...) {
        // Returning less than given makes libcurl end the transfer as failed.
        C->FWriteFailed = true;
        return 0;
    }
    return N;
}

namespace {

size_t StreamRead(char* Buffer, size_t Size, size_t Count, void* Arg)
{
    auto* S = static_cast<TStream*>(Arg);
    // Capped at 1 GiB so that the size fits the int32_t given to Read; libcurl accepts a short
    // read and asks again.
    const size_t Want = std::min<size_t>(Size * Count, size_t(1) << 30);
    try {
        return static_cast<size_t>(S->Read(Buffer, static_cast<int32_t>(Want)));
    } catch (...) {
        return CURL_READFUNC_ABORT;
    }
}

int StreamSeek(void* Arg, curl_off_t Offset, int Origin)
{
    // Lets libcurl go back in a file part when it has to send the body again.
    auto* S = static_cast<TStream*>(Arg);
    try {
        S->Seek(Offset, Origin == SEEK_SET ? soBeginning : Origin == SEEK_CUR ? soCurrent : soEnd);
    } catch (...) {
        return CURL_SEEKFUNC_FAIL;
    }
    return CURL_SEEKFUNC_OK;
}

} // namespace

size_t THTTPClient::ReadCallback(char* Buffer, size_t Size, size_t Count, void* Self)
{
    auto* C = static_cast<THTTPClient*>(Self);
    return StreamRead(Buffer, Size, Count, &C->FRequestBody);
}

int THTTPClient::ProgressCallback(void* Self, int64_t, int64_t DlNow, int64_t UlTotal, int64_t UlNow)
{
    auto* C = static_cast<THTTPClient*>(Self);
    // Taken before the hook is looked at, so RequestSize is kept up without a hook too.
    if (UlTotal > 0)
        C->RequestSize = UlTotal;
    if (!C->OnStatus)
        return 0;
    try {
        if (!C->FConnectReported) {
            C->FConnectReported = true;
            C->OnStatus(HR_Connect, 0);
        }
        // libcurl passes running totals while the hook gets increments: with FLastUp at 1000 and
        // UlNow at 1500 it receives 500, and an unchanged total makes no call.
        if (UlNow > C->FLastUp) {
            const int64_t D = UlNow - C->FLastUp;
            C->FLastUp = UlNow;
            C->OnStatus(HR_WriteCount, D);
        }
        if (DlNow > C->FLastDown) {
            const int64_t D = DlNow - C->FLastDown;
            C->FLastDown = DlNow;
            C->OnStatus(HR_ReadCount, D);
        }
    } catch (...) {
        return 1; // a hook that raises stops the transfer
    }
    return 0;
}

bool THTTPClient::HTTPMethod(const std::string& Method, const std::string& URL)
{
    CURL* H = static_cast<CURL*>(FCurl);
    // Wipes the options of the previous request but keeps open connections, so whatever a request
    // needs must be set again below.
    curl_easy_reset(H);
    ResultCode = 0;
    ErrorText.clear();
    FLastUp = FLastDown = 0;
    FConnectReported = false;
    FWriteFailed = false;
    if (!IsHTTPURL(URL)) {
        ErrorText = "not an http or https URL";
        return false;
    }
    // The comparison is exact: "post" or any other word is sent as a GET.
    const bool Post = Method == "POST";
    FRequestBody.Clear();

    char Error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(H, CURLOPT_ERRORBUFFER, Error);
    curl_easy_setopt(H, CURLOPT_URL, URL.c_str());
    curl_easy_setopt(H, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(H, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A 3xx reply thus comes back like any other, with its status in ResultCode.
    curl_easy_setopt(H, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(H, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(H, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(H, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!CAFile.empty())
        curl_easy_setopt(H, CURLOPT_CAINFO, CAFile.c_str());
    if (TotalTimeoutMs > 0) {
        curl_easy_setopt(H, CURLOPT_TIMEOUT_MS, static_cast<long>(TotalTimeoutMs));
    } else {
        curl_easy_setopt(H, CURLOPT_CONNECTTIMEOUT, 30L);
        // With no overall limit a long transfer may go on as long as data moves; it ends after 30
        // s below 1 byte per second.
        curl_easy_setopt(H, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(H, CURLOPT_LOW_SPEED_TIME, 30L);
    }
    if (!ProxyHost.empty()) {
        curl_easy_setopt(H, CURLOPT_PROXY, ProxyHost.c_str());
        if (!ProxyPort.empty())
            curl_easy_setopt(H, CURLOPT_PROXYPORT, std::strtol(ProxyPort.c_str(), nullptr, 10));
        curl_easy_setopt(H, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        if (!ProxyUser.empty()) {
            curl_easy_setopt(H, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(H, CURLOPT_PROXYUSERNAME, ProxyUser.c_str());
            curl_easy_setopt(H, CURLOPT_PROXYPASSWORD, ProxyPass.c_str());
        }
    } else {
        // Not the environment's proxy: the user's settings decide.
        curl_easy_setopt(H, CURLOPT_PROXY, "");
    }

    curl_slist* Headers = nullptr;
    for (const std::string& L : FHeaders)
        Headers = curl_slist_append(Headers, L.c_str());
    curl_mime* Mime = nullptr;
    if (Post) {
        if (!FForm.empty()) {
            Mime = curl_mime_init(H);
            for (TFormPart& P : FForm) {
                curl_mimepart* Part = curl_mime_addpart(Mime);
                curl_mime_name(Part, P.Name.c_str());
                if (P.IsFile) {
                    // libcurl is told the full stream size, so reading has to begin at 0, also
                    // when the same form is sent a second time.
                    P.Data->SetPosition(0);
                    curl_mime_data_cb(Part, static_cast<curl_off_t>(P.Data->GetSize()), StreamRead, StreamSeek,
                                      nullptr, P.Data);
                    curl_mime_filename(Part, P.FileName.c_str());
                    curl_mime_type(Part, P.ContentType.c_str());
                } else {
                    // The explicit length lets a value contain zero bytes, and libcurl makes its
                    // own copy.
                    curl_mime_data(Part, P.Value.data(), P.Value.size());
                }
            }
            // The form brings its own multipart content type, so MimeType is not used on this
            // path.
            curl_easy_setopt(H, CURLOPT_MIMEPOST, Mime);
        } else {
            // The reply replaces Document, so the request reads a copy.
            Document.SetPosition(0);
            FRequestBody.LoadFromStream(Document);
            FRequestBody.SetPosition(0);
            curl_easy_setopt(H, CURLOPT_POST, 1L);
            curl_easy_setopt(H, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(FRequestBody.GetSize()));
            curl_easy_setopt(H, CURLOPT_READFUNCTION, &THTTPClient::ReadCallback);
            curl_easy_setopt(H, CURLOPT_READDATA, this);
            if (!MimeType.empty())
                Headers = curl_slist_append(Headers, ("Content-Type: " + MimeType).c_str());
        }
        // No "Expect: 100-continue" round trip before large bodies.
        Headers = curl_slist_append(Headers, "Expect:");
    } else {
        curl_easy_setopt(H, CURLOPT_HTTPGET, 1L);
    }
    if (Headers)
        curl_easy_setopt(H, CURLOPT_HTTPHEADER, Headers);
    curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, &THTTPClient::WriteCallback);
    curl_easy_setopt(H, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(H, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(H, CURLOPT_XFERINFOFUNCTION, &THTTPClient::ProgressCallback);
    curl_easy_setopt(H, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(H, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(H, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024L * 1024L);

    // Emptied only now, after the POST branch has copied the request body out of it.
    if (!ResponseTarget)
        Document.Clear();
    const CURLcode Rc = curl_easy_perform(H);
    long Code = 0;
    curl_easy_getinfo(H, CURLINFO_RESPONSE_CODE, &Code);
    curl_off_t Sent = 0;
    if (curl_easy_getinfo(H, CURLINFO_SIZE_UPLOAD_T, &Sent) == CURLE_OK && Sent > RequestSize)
        RequestSize = Sent;
    // The transfer reads the header list and the form, so they are freed only after it; both calls
    // accept null.
    curl_slist_free_all(Headers);
    curl_mime_free(Mime);
    // The handle outlives the local Error array and must not keep a pointer to it.
    curl_easy_setopt(H, CURLOPT_ERRORBUFFER, nullptr);
    FRequestBody.Clear();
    if (Rc != CURLE_OK) {
        ErrorText = Error[0] ? std::string(Error) : std::string(curl_easy_strerror(Rc));
        ResultCode = 0;
        return false;
    }
    // A status such as 404 also gets here and returns true; false means that the transfer itself
    // failed, so callers have to look at ResultCode as well.
    ResultCode = static_cast<int32_t>(Code);
    if (!ResponseTarget)
        Document.SetPosition(0);
    return true;
}
