"""What the tests wait for in a process of ours: how busy it has been.

A command that has used so much of the processor is past its start and deep in its
work, however loaded the machine is: a state, where a time slept would be a guess.
"""


def processor_seconds(pid):
    """The processor time the process has used so far, from /proc/PID/stat."""
    import os
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
