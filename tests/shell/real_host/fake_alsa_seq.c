/* A stand-in for the ALSA sequencer, preloaded into the real host for the
 * editor check. The host refuses to start its engine without a sequencer, and
 * this machine has no sound hardware and no /dev/snd/seq. Every call that takes
 * a sequencer handle answers like an empty sequencer with no other clients: no
 * events ever arrive (the poll descriptor is a pipe nobody writes to), output is
 * swallowed, queries find nothing. Calls on plain info records stay with the
 * real library. The plug-in itself takes no MIDI; audio runs through a real
 * JACK server on its dummy driver. */
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

struct fake_seq {
  int pipe[2];
  int next_port;
};

int snd_seq_open(void** handle, const char* name, int streams, int mode) {
  (void)name, (void)streams, (void)mode;
  struct fake_seq* s = calloc(1, sizeof *s);
  if (!s) return -ENOMEM;
  if (pipe(s->pipe) != 0) {
    free(s);
    return -errno;
  }
  *handle = s;
  return 0;
}

int snd_seq_close(void* handle) {
  struct fake_seq* s = handle;
  close(s->pipe[0]);
  close(s->pipe[1]);
  free(s);
  return 0;
}

int snd_seq_poll_descriptors_count(void* handle, short events) {
  (void)handle, (void)events;
  return 1;
}

int snd_seq_poll_descriptors(void* handle, struct pollfd* fds, unsigned space, short events) {
  if (space < 1) return 0;
  fds[0].fd = ((struct fake_seq*)handle)->pipe[0];
  fds[0].events = events;
  fds[0].revents = 0;
  return 1;
}

int snd_seq_create_simple_port(void* handle, const char* name, unsigned caps, unsigned type) {
  (void)name, (void)caps, (void)type;
  return ((struct fake_seq*)handle)->next_port++;
}

int snd_seq_event_input(void* handle, void** event) {
  (void)handle;
  *event = NULL;
  return -EAGAIN;
}

int snd_seq_client_id(void* handle) {
  (void)handle;
  return 128; /* the first id the kernel hands to user clients */
}

/* Calls that succeed and do nothing. */
#define ACCEPT(fn, ...) \
  int fn(__VA_ARGS__) { return 0; }
#pragma GCC diagnostic ignored "-Wunused-parameter"
ACCEPT(snd_seq_set_client_name, void* h, const char* n)
ACCEPT(snd_seq_alloc_queue, void* h)
ACCEPT(snd_seq_free_queue, void* h, int q)
ACCEPT(snd_seq_control_queue, void* h, int q, int type, int value, void* ev)
ACCEPT(snd_seq_delete_simple_port, void* h, int port)
ACCEPT(snd_seq_drain_output, void* h)
ACCEPT(snd_seq_drop_input, void* h)
ACCEPT(snd_seq_drop_output, void* h)
ACCEPT(snd_seq_event_input_pending, void* h, int fetch)
ACCEPT(snd_seq_event_output, void* h, void* ev)
ACCEPT(snd_seq_event_output_direct, void* h, void* ev)
ACCEPT(snd_seq_get_port_info, void* h, int port, void* info)
ACCEPT(snd_seq_set_port_info, void* h, int port, void* info)
ACCEPT(snd_seq_get_queue_status, void* h, int q, void* status)
ACCEPT(snd_seq_get_queue_tempo, void* h, int q, void* tempo)
ACCEPT(snd_seq_set_queue_tempo, void* h, int q, void* tempo)
ACCEPT(snd_seq_set_queue_timer, void* h, int q, void* timer)
ACCEPT(snd_seq_remove_events, void* h, void* rm)
ACCEPT(snd_seq_subscribe_port, void* h, void* sub)
ACCEPT(snd_seq_unsubscribe_port, void* h, void* sub)

/* Queries that find nothing: there are no other clients or ports. */
#define NOTHING(fn, ...) \
  int fn(__VA_ARGS__) { return -ENOENT; }
NOTHING(snd_seq_get_any_client_info, void* h, int client, void* info)
NOTHING(snd_seq_get_any_port_info, void* h, int client, int port, void* info)
NOTHING(snd_seq_query_next_client, void* h, void* info)
NOTHING(snd_seq_query_next_port, void* h, void* info)
NOTHING(snd_seq_query_port_subscribers, void* h, void* query)
