"""Fan-out of kernel events to every open /events stream.

Each subscriber has its own bounded queue, so a slow or stuck reader only ever
loses its own stream (it is dropped when its queue overflows) and never holds
up the agent or the other readers."""

import itertools
import queue
import threading

QUEUE_LIMIT = 5000


class Subscriber:
    def __init__(self):
        self.queue = queue.Queue(maxsize=QUEUE_LIMIT)
        self.overflowed = False


class EventBus:
    def __init__(self):
        self._lock = threading.Lock()
        self._subscribers = []
        self._seq = itertools.count(1)
        self._listeners = []

    def subscribe(self):
        sub = Subscriber()
        with self._lock:
            self._subscribers.append(sub)
        return sub

    def unsubscribe(self, sub):
        with self._lock:
            if sub in self._subscribers:
                self._subscribers.remove(sub)

    def add_listener(self, fn):
        """fn(event) is called in the publisher's thread for every event."""
        self._listeners.append(fn)

    def subscriber_count(self):
        with self._lock:
            return len(self._subscribers)

    def publish(self, event):
        """Sends one event to every stream. A sequence number makes every
        event's text unique: the client drops repeats of recent texts, and
        two equal deltas of one answer must both arrive."""
        with self._lock:
            event = dict(event, seq=next(self._seq))
            subs = list(self._subscribers)
        for fn in self._listeners:
            fn(event)
        for sub in subs:
            try:
                sub.queue.put_nowait(event)
            except queue.Full:
                sub.overflowed = True
                self.unsubscribe(sub)
        return event
