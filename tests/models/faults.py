"""The ending of the models' check scripts."""


def report(faults):
    """Prints each fault and their count; returns the script's exit status."""
    for f in faults:
        print(f)
    print("%d faults" % len(faults))
    return 1 if faults else 0
