/* Times commands against each other in alternation: A, B, A, B, ... so that whatever else the
 * machine does at a moment weighs on all of them alike. Before each run of a command its
 * prepare step (a shell command, for instance copying work files back into place) runs
 * untimed; the timed part is posix_spawn of the command up to the return of waitpid. The
 * command's standard output goes to /dev/null.
 *
 *     paired-timer RUNS WARM_UP NAME PREPARE PROGRAM [ARGUMENT...] [-- NAME PREPARE ...]...
 *
 * An empty PREPARE prepares nothing. After WARM_UP untimed rounds, RUNS rounds are timed; then
 * one line per command is printed, in nanoseconds:
 *
 *     NAME MEDIAN FIRST_QUARTILE THIRD_QUARTILE MINIMUM MEAN EXIT_CODE
 *
 * Every run of a command must end the way its first run did; otherwise the timer stops with
 * exit code 1, and so it does when a prepare step fails. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct command {
    const char* name;
    const char* prepare;
    char** arguments;
    int64_t* times;
    int first_status;
    int has_status;
};

static void fail(const char* what, const char* name) {
    fprintf(stderr, "paired-timer: %s: %s\n", name, what);
    exit(1);
}

static int64_t now_nanoseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static int run(char** arguments, const posix_spawn_file_actions_t* actions) {
    pid_t child = 0;
    if (posix_spawn(&child, arguments[0], actions, NULL, arguments, environ) != 0) {
        fail("cannot be started", arguments[0]);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        fail("cannot be waited for", arguments[0]);
    }
    return status;
}

static void prepare(const struct command* command) {
    if (command->prepare[0] == '\0') {
        return;
    }
    char* arguments[] = {"/bin/sh", "-c", (char*)command->prepare, NULL};
    const int status = run(arguments, NULL);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("prepare step failed", command->name);
    }
}

static int compare_times(const void* left, const void* right) {
    const int64_t a = *(const int64_t*)left;
    const int64_t b = *(const int64_t*)right;
    return (a > b) - (a < b);
}

/* The value at fraction of the way through sorted, interpolating between neighbours. */
static double quantile(const int64_t* sorted, int count, double fraction) {
    const double position = fraction * (count - 1);
    const int below = (int)position;
    if (below + 1 >= count) {
        return (double)sorted[count - 1];
    }
    const double weight = position - below;
    return (double)sorted[below] * (1 - weight) + (double)sorted[below + 1] * weight;
}

static int parse_count(const char* text, const char* what) {
    char* end = NULL;
    const long value = strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < 0 || value > 1000000) {
        fail("must be a whole number from 0 to 1000000", what);
    }
    return (int)value;
}

int main(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr,
                "usage: paired-timer RUNS WARM_UP NAME PREPARE PROGRAM [ARGUMENT...] "
                "[-- NAME PREPARE PROGRAM [ARGUMENT...]]...\n");
        return 2;
    }
    const int runs = parse_count(argv[1], "RUNS");
    const int warm_up = parse_count(argv[2], "WARM_UP");
    if (runs == 0) {
        fail("must be at least 1", "RUNS");
    }

    struct command* commands = calloc((size_t)argc, sizeof *commands);
    if (!commands) {
        fail("out of memory", "paired-timer");
    }
    int count = 0;
    for (int at = 3; at < argc;) {
        if (argc - at < 3) {
            fail("needs NAME, PREPARE and PROGRAM", argv[at]);
        }
        struct command* command = &commands[count++];
        command->name = argv[at];
        command->prepare = argv[at + 1];
        command->arguments = &argv[at + 2];
        int end = at + 2;
        while (end < argc && strcmp(argv[end], "--") != 0) {
            ++end;
        }
        /* The separator becomes the end of this command's argument list. */
        argv[end] = NULL;
        command->times = malloc((size_t)runs * sizeof *command->times);
        if (!command->times) {
            fail("out of memory", command->name);
        }
        at = end + 1;
    }

    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    if (quiet < 0 || posix_spawn_file_actions_init(&actions) != 0 ||
        posix_spawn_file_actions_adddup2(&actions, quiet, STDOUT_FILENO) != 0) {
        fail("cannot be opened", "/dev/null");
    }

    for (int round = 0; round < warm_up + runs; ++round) {
        for (int i = 0; i < count; ++i) {
            struct command* command = &commands[i];
            prepare(command);
            const int64_t start = now_nanoseconds();
            const int status = run(command->arguments, &actions);
            const int64_t elapsed = now_nanoseconds() - start;
            if (!command->has_status) {
                command->first_status = status;
                command->has_status = 1;
            } else if (status != command->first_status) {
                fail("ended differently from its first run", command->name);
            }
            if (round >= warm_up) {
                command->times[round - warm_up] = elapsed;
            }
        }
    }

    for (int i = 0; i < count; ++i) {
        const struct command* command = &commands[i];
        qsort(command->times, (size_t)runs, sizeof *command->times, compare_times);
        double sum = 0;
        for (int k = 0; k < runs; ++k) {
            sum += (double)command->times[k];
        }
        const int status = command->first_status;
        printf("%s %.0f %.0f %.0f %lld %.0f %d\n", command->name,
               quantile(command->times, runs, 0.5), quantile(command->times, runs, 0.25),
               quantile(command->times, runs, 0.75), (long long)command->times[0], sum / runs,
               WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return 0;
}
