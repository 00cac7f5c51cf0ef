#pragma once
// A blocking HTTP(S) client on libcurl's easy interface, one per thread that
// talks to a server. It speaks only http and https, follows no redirects,
// verifies the server's certificate and host name against the system's
// certificates, and reports the progress of a transfer through a status
// hook.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"

// Once per process, before any thread starts (app/main); the constructor
// of the client makes sure it has run, for tests and tools.
void HTTPGlobalInit();

// True for an absolute URL whose scheme is http or https (any case).
bool IsHTTPURL(const std::string& URL);

enum THTTPStatusReason {
    HR_Connect,    // a transfer starts; nothing sent or received yet
    HR_WriteCount, // Value bytes of the request body were sent
    HR_ReadCount,  // Value bytes of the reply body were received
};

using THTTPStatusHook = std::function<void(THTTPStatusReason Reason, int64_t Value)>;

class THTTPClient {
public:
    THTTPClient();
    ~THTTPClient();
    THTTPClient(const THTTPClient&) = delete;
    THTTPClient& operator=(const THTTPClient&) = delete;

    // Drops the header lines, the request and reply bodies, the form, the
    // content type and the reply's status.
    void Clear();
    void AddHeader(const std::string& Line);

    // Multipart form parts, sent in the order they were added. A file part
    // sends the whole stream from position 0; the stream is not owned and
    // must live until the request is done.
    void AddFormField(const std::string& Name, const std::string& Value);
    void AddFormFile(const std::string& Name, const std::string& FileName, const std::string& ContentType,
                     TStream& Data);

    // Sends the request and answers whether the transfer succeeded (an
    // answer of any status came back in full). Method is "GET" or "POST"; a
    // POST sends the form when it has parts, else Document with MimeType.
    // URLs of other schemes fail without a request.
    bool HTTPMethod(const std::string& Method, const std::string& URL);

    // The request body (POST without form) and, after the transfer, the
    // reply body unless ResponseTarget is set.
    TMemoryStream Document;
    // Where the reply body goes instead of Document (not owned); the
    // transfer fails when the stream refuses a write.
    TStream* ResponseTarget = nullptr;
    std::string MimeType;
    // The reply's HTTP status; 0 before a reply or after a failed transfer.
    int32_t ResultCode = 0;
    // What went wrong in the last failed transfer, for logs.
    std::string ErrorText;
    // The size of the request body as sent (known once the transfer runs).
    int64_t RequestSize = 0;

    THTTPStatusHook OnStatus;

    std::string ProxyHost;
    std::string ProxyPort;
    std::string ProxyUser;
    std::string ProxyPass;
    // A CA bundle instead of the system's certificates (tests).
    std::string CAFile;
    // 0: a 30 s connect time-out and 30 s without progress end a transfer;
    // else the whole transfer may take at most this long.
    int32_t TotalTimeoutMs = 0;
    // A reply body kept in memory larger than this fails the transfer.
    int64_t MaxDocumentSize = int64_t(64) << 20;

    // The proxy of the user's settings, when they say to use one.
    void ApplyProxySettings();

private:
    struct TFormPart {
        std::string Name;
        bool IsFile = false;
        std::string Value;
        std::string FileName;
        std::string ContentType;
        TStream* Data = nullptr;
    };
    static size_t WriteCallback(char* Ptr, size_t Size, size_t Count, void* Self);
    static size_t ReadCallback(char* Buffer, size_t Size, size_t Count, void* Self);
    static int ProgressCallback(void* Self, int64_t DlTotal, int64_t DlNow, int64_t UlTotal, int64_t UlNow);

    void* FCurl = nullptr;
    std::vector<std::string> FHeaders;
    std::vector<TFormPart> FForm;
    TMemoryStream FRequestBody;
    int64_t FLastUp = 0;
    int64_t FLastDown = 0;
    bool FConnectReported = false;
    bool FWriteFailed = false;
};
