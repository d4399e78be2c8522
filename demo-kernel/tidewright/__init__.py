"""Stand-in for the Tidewright kernel: a scripted peer that speaks the gateway
protocol (pairing, JSON-RPC methods, the event stream) over in-memory state.

It is a test and demo peer, not an agent. Run it as ``python3 -m tidewright``
from the ``demo-kernel`` directory; see ``__main__`` for the environment it reads.
"""

__version__ = "0.9.0-demo"
