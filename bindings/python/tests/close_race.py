"""Four threads call in while the main thread closes the service; each round
a new service, the close at a different moment. Exits 0 and prints "ok" when
every call either worked or raised TarselError for a closed service.
    close_race.py WINDOW MODEL ROUNDS
Run by the package's tests, and in the address-sanitizer build with the
sanitizer's runtime preloaded into the interpreter."""
import sys, threading, time, tarsel
window, model = int(sys.argv[1]), sys.argv[2]
unexpected = []
for round in range(int(sys.argv[3])):
    service = tarsel.Service(window)
    if round % 2:
        service.start(model, interval=0, history=4, forward=2, backward=2)
    go = threading.Event()
    def use():
        go.wait()
        try:
            while True:
                service.frame_count
                service.boss_state
                service.pending_frames()
                service.speech_started()
                service.window_valid
        except tarsel.TarselError as error:
            if "closed" not in error.message:
                unexpected.append(error)
        except BaseException as error:
            unexpected.append(error)
    threads = [threading.Thread(target=use) for _ in range(4)]
    for thread in threads:
        thread.start()
    go.set()
    time.sleep(0.001 * (round % 7))
    service.close()
    for thread in threads:
        thread.join(30)
    assert not any(t.is_alive() for t in threads), "a call hung after close"
assert not unexpected, unexpected[:3]
print("ok")
