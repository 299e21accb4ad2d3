#pragma once

#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

// A web server on 127.0.0.1 that answers every request "404 Not Found" at once and keeps its
// request line ("GET /x.png HTTP/1.1"): what an office fetched. It serves on a thread of its own,
// so that an office waiting on it while the test waits on the office gets its answer.
class RequestListener {
public:
    // Listens on a free port; port() is 0 when it could not.
    RequestListener();
    ~RequestListener();
    RequestListener(const RequestListener&) = delete;
    RequestListener& operator=(const RequestListener&) = delete;

    quint16 port() const { return port_; }
    // The request lines received so far, in order.
    QStringList requests() const;

private:
    void serve();

    int socket_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    QStringList requests_;
    std::thread thread_;
};
