// The page's transfer through WinINet's own handles.
//
// WinINet's state belongs to the process, so the transfer sends the cookies
// the browser control has, under the control's own name and through the
// proxy the system sets for the control. Every byte passes through the count
// here as it arrives: the page goes into the fetch's own file and nowhere
// else (never into WinINet's cache), and nothing past the cap is written.
// The chain of requests and what each answer means are the rule both
// platforms share (browser/fetch_chain.h); this file sends one request at a
// time and reads its body.
//
// A server can hold a blocking call for as long as it likes, so the
// transfer keeps the fetch's clock itself, and every blocking call has
// WinINet's receive timeout set to what is left of it: a transfer given up
// on ends at about the moment its wait ends, and reads nothing more. Its
// connection is closed then, without the read of the rest of the body that
// Wine's WinINet would make first, or else left open and unread (see
// Transfer::DropRest).

#include "browser/win32/fetch_transfer.h"

// After windows.h, which they need.
#include <urlmon.h>
#include <wininet.h>
#include <winsock2.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/fetch_chain.h"
#include "codepage/cp1251.h"
#include "finder/web_address.h"

namespace kloverta::win32_detail {
namespace {

constexpr DWORD kReadBufferBytes = 1024 * 1024;
// Below this a block is not worth waiting for whole (see Transfer::ReadBody).
constexpr DWORD kSmallestBlock = 16 * 1024;
constexpr ULONGLONG kBlockWindowMs = 50;
// What may be left of a body when its handle is closed (see Transfer::DropRest).
constexpr std::int64_t kDrainAllowance = 64 * 1024;
// Never from the cache nor into it, no dialog, no redirect followed behind
// the program's back; asked as the control asks, for a connection that
// stays open. No compression is asked for: the page is counted as it comes
// on the wire, and no small body can expand into a large one.
constexpr DWORD kRequestFlags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI |
                                INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_KEEP_CONNECTION;

// A WinINet handle, closed with its scope.
class Handle {
 public:
  explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr) InternetCloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HINTERNET get() const { return handle_; }
  void Reset(HINTERNET handle = nullptr) {
    if (handle_ != nullptr) InternetCloseHandle(handle_);
    handle_ = handle;
  }
  // Left open until the program ends (see Transfer::DropRest).
  void Keep() { handle_ = nullptr; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// A file handle, closed with its scope.
class File {
 public:
  explicit File(const std::wstring& name)
      : handle_(
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr)) {}
  ~File() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Write(const char* data, DWORD size) {
    DWORD written = 0;
    return WriteFile(handle_, data, size, &written, nullptr) && written == size;
  }

 private:
  HANDLE handle_;
};

std::wstring Widened(std::string_view text) {
  const std::u16string wide = Cp1251ToUtf16(text);
  return {wide.begin(), wide.end()};
}

// Wine's WinINet reads the rest of a body before it closes a request (see
// Transfer::DropRest).
bool ReadsTheRestOnClosing() {
  static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

// A socket of the process, told apart from one that later has its handle.
struct OpenSocket {
  SOCKET handle;
  unsigned short port;
  bool operator==(const OpenSocket&) const = default;
};

std::optional<unsigned short> LocalPort(SOCKET handle) {
  sockaddr_storage address{};
  int size = sizeof(address);
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return std::nullopt;
  // The port is at the same place in both forms.
  return reinterpret_cast<const sockaddr_in&>(address).sin_port;
}

// The socket is still the one it was, connected where it was.
bool IsStill(const OpenSocket& open, const sockaddr_storage& peer) {
  sockaddr_storage now{};
  int size = sizeof(now);
  return LocalPort(open.handle) == open.port &&
         getpeername(open.handle, reinterpret_cast<sockaddr*>(&now), &size) == 0 &&
         std::memcmp(&now, &peer, sizeof(now)) == 0;
}

// The sockets of the process (Wine's WinINet opens its own in it, through
// Winsock). Wine hands out the lowest free handle value, so those in use lie
// below a bound that the number of handles gives; one past it is missed.
std::vector<OpenSocket> OpenSockets() {
  // WinINet may not have started Winsock yet when the first request connects.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  std::vector<OpenSocket> sockets;
  DWORD count = 0;
  if (!started || !GetProcessHandleCount(GetCurrentProcess(), &count)) return sockets;
  const UINT_PTR last = (UINT_PTR{count} + 256) * 4;
  for (UINT_PTR value = 4; value <= last; value += 4) {
    const auto handle = static_cast<SOCKET>(value);
    if (const std::optional<unsigned short> port = LocalPort(handle)) sockets.push_back({handle, *port});
  }
  return sockets;
}

// The browser control's own name, so that the site sees one visitor.
std::wstring UserAgent() {
  char agent[1024] = {};
  DWORD size = sizeof(agent);
  if (FAILED(ObtainUserAgentString(0, agent, &size))) return L"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1)";
  agent[sizeof(agent) - 1] = '\0';
  const std::string_view narrow(agent);
  return {narrow.begin(), narrow.end()};
}

// The parts of a web address that a request needs.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring object;
  bool secure = false;
};

bool CrackTarget(const std::wstring& address, Target& target) {
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!InternetCrackUrlW(address.c_str(), static_cast<DWORD>(address.size()), 0, &parts)) return false;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
  if (parts.lpszHostName == nullptr || parts.dwHostNameLength == 0) return false;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (parts.lpszUrlPath != nullptr) target.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) target.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.object.empty()) target.object = L"/";
  return true;
}

// One transfer: its own session, a request at a time for the chain
// (browser/fetch_chain.h), and its own clock.
class Transfer final : public FetchRequests {
 public:
  Transfer(const std::wstring& file, FetchState& state, HINTERNET session)
      : file_(file), state_(state), session_(session), clock_(state) {}
  // Closing calls back into the transfer.
  ~Transfer() override { Close(); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Whether the transfer's handles are to be left open.
  bool parked() const { return parked_; }

  static void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    if (context != 0) reinterpret_cast<Transfer*>(context)->Notice(status);
  }

  std::optional<ServerAnswer> Send(const std::string& address) override {
    Close();
    Target target;
    if (parked_ || !CrackTarget(Widened(address), target) || !GoOn()) return std::nullopt;
    connection_.Reset(
        InternetConnectW(session_, target.host.c_str(), target.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection_) return std::nullopt;
    DWORD connect_ms = static_cast<DWORD>(std::max<ULONGLONG>(
        std::min<ULONGLONG>(clock_.MillisecondsLeft(), state_.limits.connect_timeout_seconds * 1000ULL), 1));
    InternetSetOptionW(connection_.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &connect_ms, sizeof(connect_ms));
    BoundNextCall(connection_.get());
    const wchar_t* accept[] = {L"*/*", nullptr};
    request_.Reset(HttpOpenRequestW(connection_.get(), L"GET", target.object.c_str(), nullptr, nullptr, accept,
                                    kRequestFlags | (target.secure ? INTERNET_FLAG_SECURE : 0),
                                    reinterpret_cast<DWORD_PTR>(this)));
    if (!request_) return std::nullopt;
    BoundNextCall(request_.get());
    if (!HttpSendRequestW(request_.get(), nullptr, 0, nullptr, 0)) return std::nullopt;
    state_.connected = true;
    if (!GoOn()) return std::nullopt;
    return ServerAnswer{Status(request_.get()), Location(request_.get())};
  }

  bool KeepBody() override {
    std::int64_t read = 0;
    const bool whole = ReadBody(request_.get(), read);
    if (!whole) DropRest(read);
    return whole;
  }

  void DropBody() override { DropRest(0); }

 private:
  bool GoOn() { return !state_.abandoned && clock_.WithinLimits(); }

  // The last request's handles, closed unless they are to stay open.
  void Close() {
    request_.Reset();
    connection_.Reset();
    socket_.reset();
  }

  void Notice(DWORD status) {
    // The request has gone out: from now on the server is slow, not absent.
    if (status == INTERNET_STATUS_REQUEST_SENT || status == INTERNET_STATUS_RESPONSE_RECEIVED) {
      state_.connected = true;
    }
    if (!ReadsTheRestOnClosing()) return;
    // WinINet opens the request's socket, on this thread, between these two:
    // a socket that is new then, if it is the only one, is the request's.
    // Another thread's socket opened meanwhile makes it unknown, and so does
    // a connection that WinINet takes from those it keeps open.
    if (status == INTERNET_STATUS_CONNECTING_TO_SERVER) {
      sockets_before_ = OpenSockets();
      socket_.reset();
    } else if (status == INTERNET_STATUS_CONNECTED_TO_SERVER) {
      std::vector<OpenSocket> opened;
      for (const OpenSocket& open : OpenSockets()) {
        if (std::find(sockets_before_.begin(), sockets_before_.end(), open) == sockets_before_.end()) {
          opened.push_back(open);
        }
      }
      int size = sizeof(socket_peer_);
      if (opened.size() == 1 &&
          getpeername(opened.front().handle, reinterpret_cast<sockaddr*>(&socket_peer_), &size) == 0) {
        socket_ = opened.front();
      }
      sockets_before_.clear();
    }
  }

  // Windows's WinINet, closing a request, drops what is left of its body
  // with the connection. Wine's, closing one whose body has a length or
  // comes in chunks, first reads the rest of it, for as long as the server
  // keeps it coming: without end, on a fast connection (whichever handle is
  // closed, and with the connection not to be kept). It reads only while
  // the socket has something for it, though, and stops at the first read
  // that fails. So under Wine the request's own socket is shut down first:
  // the read on closing fails at once, and the connection goes with the
  // request. A short rest (a redirect's body, say) is read or left to
  // WinINet and closed as usual, and so is a body that ends with the
  // connection, which is closed at once. A request whose socket is not known
  // is left open and unread instead, its connection held by a server that
  // gets nothing more from it, until the program ends.
  void DropRest(std::int64_t read) {
    HINTERNET request = request_.get();
    if (request == nullptr || !ReadsTheRestOnClosing()) return;
    wchar_t encoding[32] = {};
    DWORD size = sizeof(encoding);
    const bool chunked = HttpQueryInfoW(request, HTTP_QUERY_TRANSFER_ENCODING, encoding, &size, nullptr) &&
                         std::wstring_view(encoding).find(L"chunked") != std::wstring_view::npos;
    wchar_t length[32] = {};
    size = sizeof(length);
    const ULONGLONG announced = HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr)
                                    ? _wcstoui64(length, nullptr, 10)
                                    : 0;
    if (chunked) {
      parked_ = !EndsShortly(request);
    } else {
      parked_ = announced > static_cast<ULONGLONG>(read + kDrainAllowance);
    }
    if (!parked_) return;
    // WinINet closes the socket itself when a read fails, and its handle may
    // then be another's.
    if (socket_ && IsStill(*socket_, socket_peer_) && shutdown(socket_->handle, SD_BOTH) == 0) {
      parked_ = false;
      return;
    }
    // Nothing is to call back into a fetch that has ended.
    for (Handle* handle : {&request_, &connection_}) {
      InternetSetStatusCallbackW(handle->get(), nullptr);
      handle->Keep();
    }
  }

  // Whether what is left of the body ends within the allowance, read and
  // dropped while the limits last.
  bool EndsShortly(HINTERNET request) {
    char buffer[4096];
    for (std::int64_t dropped = 0; dropped <= kDrainAllowance && GoOn();) {
      DWORD available = 0;
      BoundNextCall(request);
      if (!InternetQueryDataAvailable(request, &available, 0, 0)) return false;
      if (available == 0) return true;
      DWORD read = 0;
      if (!InternetReadFile(request, buffer, std::min<DWORD>(available, sizeof(buffer)), &read)) return false;
      if (read == 0) return true;
      dropped += read;
    }
    return false;
  }

  // Every blocking call ends by the time the fetch would be given up on.
  void BoundNextCall(HINTERNET handle) {
    const DWORD left = static_cast<DWORD>(std::max<ULONGLONG>(clock_.MillisecondsLeft(), 1));
    for (DWORD option : {INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT}) {
      DWORD value = left;
      InternetSetOptionW(handle, option, &value, sizeof(value));
    }
  }

  static long Status(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) return 0;
    return static_cast<long>(status);
  }

  // The header's bytes as they came: the narrow call gives them back
  // unchanged, where the wide one would have them read in the system's code
  // page. One longer than the rule takes is still told from one that fits.
  static std::optional<std::string> Location(HINTERNET request) {
    std::string location(kMaxLocationLength + 2, '\0');
    DWORD size = static_cast<DWORD>(location.size());
    if (!HttpQueryInfoA(request, HTTP_QUERY_LOCATION, location.data(), &size, nullptr)) {
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
      return std::string(kMaxLocationLength + 1, '/');
    }
    location.resize(size);
    return location;
  }

  // The body in blocks as large as it comes in, counted before it is
  // written. A read waits until its whole block has come (or the body
  // ends), and the clock sees no progress meanwhile; so a block is what came
  // in the last kBlockWindowMs at the rate measured so far, and a body that
  // comes slowly is read as WinINet has it, one wait for what is there at a
  // time. (Wine's WinINet has about 8 KiB there at a time, however fast the
  // body comes; reading that much a call costs as much as a large block.)
  bool ReadBody(HINTERNET request, std::int64_t& total) {
    DWORD announced = 0;
    DWORD size = sizeof(announced);
    const bool has_length =
        HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &announced, &size, nullptr);
    if (has_length && announced > state_.limits.max_bytes) return false;
    // WinINet ends a body that the connection cut short as if it were whole.
    const auto whole = [&] { return !has_length || total == announced; };
    File file(file_);
    if (!file.is_open()) return false;
    auto buffer = std::make_unique<char[]>(kReadBufferBytes);
    DWORD block = 0;
    while (GoOn()) {
      const ULONGLONG started = GetTickCount64();
      // One byte past the cap is enough to know it is over.
      const auto room =
          static_cast<DWORD>(std::min<std::int64_t>(state_.limits.max_bytes - total + 1, kReadBufferBytes));
      DWORD wanted = std::min(block, room);
      BoundNextCall(request);
      if (wanted < kSmallestBlock) {
        // Waits until something has come.
        if (!InternetQueryDataAvailable(request, &wanted, 0, 0) || !GoOn()) return false;
        if (wanted == 0) return whole();
        wanted = std::min(wanted, room);
      }
      DWORD read = 0;
      if (!InternetReadFile(request, buffer.get(), wanted, &read)) return false;
      if (read == 0) return whole();
      if (total + read > state_.limits.max_bytes) return false;
      total += read;
      state_.bytes = total;
      if (!file.Write(buffer.get(), read)) return false;
      const ULONGLONG took = std::max<ULONGLONG>(GetTickCount64() - started, 1);
      block = static_cast<DWORD>(std::min<ULONGLONG>(ULONGLONG{read} * kBlockWindowMs / took, kReadBufferBytes));
    }
    return false;
  }

  const std::wstring& file_;
  FetchState& state_;
  HINTERNET session_;
  Clock clock_;
  Handle connection_;
  Handle request_;
  bool parked_ = false;
  // Under Wine, the last request's socket, where it is known.
  std::optional<OpenSocket> socket_;
  sockaddr_storage socket_peer_{};
  std::vector<OpenSocket> sockets_before_;
};

}  // namespace

bool TransferToFile(const std::string& address, const std::wstring& file, FetchState& state) {
  Handle session(InternetOpenW(UserAgent().c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session) return false;
  InternetSetStatusCallbackW(session.get(), Transfer::OnStatus);
  Transfer transfer(file, state, session.get());
  const bool ok = FollowFetchChain(address, transfer);
  if (transfer.parked()) {
    InternetSetStatusCallbackW(session.get(), nullptr);
    session.Keep();
  }
  return ok;
}

}  // namespace kloverta::win32_detail
