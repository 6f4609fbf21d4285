"""What a running program costs, read from /proc: memory, processor time, wake-ups, descriptors, threads."""
import os

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def descendants(pid):
    """Every process started by pid, its children's children too."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


def rollup_mb(pid, field):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def pss_mb(pid):
    """Proportional set size: each shared page counted once over the processes that map it, so it moves
    with whatever else maps the same libraries at the moment."""
    return rollup_mb(pid, "Pss")


def anon_mb(pid):
    """The anonymous part of the proportional set size: what the process allocated itself, which other
    programs do not move."""
    return rollup_mb(pid, "Pss_Anon")


def cpu_ticks(pid):
    """User and system time of every thread so far, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def thread_switches(pid):
    """{thread id: (name, voluntary + involuntary context switches)}: each is a wake-up of that thread."""
    found = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            found[int(tid)] = (fields["Name"].strip(), int(fields["voluntary_ctxt_switches"]) +
                               int(fields["nonvoluntary_ctxt_switches"]))
        except (OSError, KeyError, ValueError):
            pass
    return found


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def program_processes(pid):
    """[(label, pid)]: the host and the web view's processes it started."""
    rows = [("host", pid)]
    for child in descendants(pid):
        try:
            comm = name(child)
        except OSError:
            continue
        label = {"WebKitWebProces": "web process", "WebKitNetworkPr": "network process"}.get(comm, comm)
        rows.append((label, child))
    return rows


def files_under(*folders, leaving_out=None):
    """Files in the folders and their subfolders, but those under leaving_out."""
    count = 0
    for folder in folders:
        for top, subfolders, files in os.walk(folder):
            if leaving_out and os.path.abspath(top) == os.path.abspath(leaving_out):
                subfolders.clear()
                continue
            count += len(files)
    return count
