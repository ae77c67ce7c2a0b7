#pragma once

#include "engine/ServiceEndpoint.h"

#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <unordered_map>

namespace lumora {

// What a finished request brought, read on the requests' thread.
struct ServiceAnswer {
    ServiceReply reply;  // its status and trouble; its body only when it failed (an answer's text is below)
    bool failed = true;  // a network error, or no whole reply with a status
    QString errorString; // the network's own words for a failure
    QString text;        // an answer's output text, its parts joined in order
};

// The output text of a translation's body, its parts joined in order; empty when it has none.
QString outputText(const QByteArray& body);

// The translation requests of a run, made, sent and read on a thread of their own ("requests"), so that
// Qt's work for each reply (its objects and connections, its events from the network thread, the body's
// parsing) stays off the window's thread. The caller's thread hands a request over and hears its answer,
// already read, on its own event loop; several answers that come together reach it in one event.
class ServiceRequests {
public:
    // Qt opens at most six HTTP/1.1 connections to a host for one manager: two let the ten requests of a
    // sentence (up to twelve under way) leave at once. Over HTTP/2 each multiplexes on one connection.
    static constexpr int managers = 2;

    ServiceRequests();
    // Gives up every request still under way; no answer is heard any more.
    ~ServiceRequests();
    ServiceRequests(const ServiceRequests&) = delete;
    ServiceRequests& operator=(const ServiceRequests&) = delete;

    using Answered = std::function<void(quint64 id, const ServiceAnswer&)>;
    // POSTs body through one of the managers, limited as limitReply does; answered is called on this
    // thread once the reply has finished, unless the request was given up before. Returns its number.
    quint64 post(int manager, const QNetworkRequest& request, const QByteArray& body, int deadlineMs,
                 Answered answered);
    // The same for a GET, whose answer may go unheard.
    quint64 get(int manager, const QNetworkRequest& request, int deadlineMs, Answered answered = {});
    // Gives a request up: its answer is never heard.
    void giveUp(quint64 id);
    // Requests handed over whose reply, finished or not, still exists on the requests' thread.
    int repliesAlive() const;

    struct Shared;

private:
    class Worker;
    // On the caller's thread: the answers' wake-up lands here.
    class Inbox : public QObject {
    public:
        explicit Inbox(ServiceRequests& requests) : owner(requests) {}
        bool event(QEvent* event) override;

    private:
        ServiceRequests& owner;
    };
    // Takes every answer that came, in order, and hands each to its caller.
    void takeAnswers();

    std::shared_ptr<Shared> shared;
    Inbox inbox;
    QThread thread;
    Worker* worker; // lives on the thread, deleted there as it ends
    std::unordered_map<quint64, Answered> waiting;
    quint64 lastId = 0;
};

} // namespace lumora
