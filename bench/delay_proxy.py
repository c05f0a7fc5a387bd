#!/usr/bin/env python3
# A TCP relay on loopback that holds every byte for a fixed time in each
# direction (a link with that one-way delay and no bandwidth limit), and
# counts the bytes and chunks it passes.  Prints its port, then runs until
# killed; on SIGTERM prints "up BYTES CHUNKS down BYTES CHUNKS" to stderr.
#
#   bench/delay_proxy.py TARGET_PORT [DELAY_MS]
import asyncio
import signal
import sys
import time

target_port = int(sys.argv[1])
delay = (float(sys.argv[2]) if len(sys.argv) > 2 else 20.0) / 1000.0
counts = {"up": [0, 0], "down": [0, 0]}


async def relay(reader, writer, direction):
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except OSError:
            pass

    task = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(1 << 16)
            if not data:
                break
            counts[direction][0] += len(data)
            counts[direction][1] += 1
            queue.put_nowait((time.monotonic() + delay, data))
    except OSError:
        pass
    queue.put_nowait((0, None))
    try:
        await task
    except OSError:
        pass


async def handle(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(relay(client_reader, server_writer, "up"), relay(server_reader, client_writer, "down"),
                         return_exceptions=True)
    server_writer.close()
    client_writer.close()


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    await stop.wait()
    print("up %d %d down %d %d" % (*counts["up"], *counts["down"]), file=sys.stderr, flush=True)


asyncio.run(main())
