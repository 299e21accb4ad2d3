/*
 * Records the first line of each HTTP request sent to a loopback port and answers every one with
 * 404. The constructor binds port 0 so the kernel picks a free port, reads it back, then starts a
 * thread running serve. serve appends to requests_ under mutex_, which requests() copies under the
 * same lock. The destructor sets stop_ and joins that thread.
 */
#include "requestlistener.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RequestListener::RequestListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // If any step fails the constructor returns early: no thread starts and port_ is not set here.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(socket_, 16) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

RequestListener::~RequestListener() {
    // The join waits at most one 50 ms poll plus up to about a second of reading a pending
    // request.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (socket_ >= 0)
        ::close(socket_);
}

QStringList RequestListener::requests() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void RequestListener::serve() {
    while (!stop_) {
        pollfd listening{socket_, POLLIN, 0};
        // The short timeout lets the loop notice stop_ even when no client connects.
        if (::poll(&listening, 1, 50) <= 0)
            continue;
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // The request's head, read within a second.
        QByteArray head;
        char buffer[4096];
        // Twenty waits of 50 ms give about a second; reading stops at the blank line ending the
        // headers, at end of stream or on a read error.
        for (int waits = 0; !head.contains("\r\n\r\n") && waits < 20; ++waits) {
            pollfd reading{client, POLLIN, 0};
            if (::poll(&reading, 1, 50) <= 0)
                continue;
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0)
                break;
            head.append(buffer, got);
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Keeps only the request line, e.g. "GET /a HTTP/1.1"; with no CRLF, left(-1) keeps
            // the whole head, and a silent client records an empty string.
            requests_ << QString::fromLatin1(head.left(head.indexOf("\r\n")));
        }
        static const QByteArray notFound =
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        [[maybe_unused]] const ssize_t sent = ::write(client, notFound.constData(), notFound.size());
        ::close(client);
    }
}
