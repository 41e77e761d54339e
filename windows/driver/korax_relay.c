/* The KORAX relay driver: the KORAX driver devices ("\\.\KORAX", "\\.\KORAXD1" to "\\.\KORAXD9",
 * "\\.\KORAXU0" to "\\.\KORAXU9", "\\.\EZUSB-0" to "\\.\EZUSB-9") served by a user-mode relay.
 *
 * Why a relay (the inverted call) rather than the device in the driver: the virtual device is C++
 * with the standard library, and a native driver links against ntoskrnl alone. So the driver
 * queues every request a program makes on those names, and the relay program (relay.cpp, the same
 * virtual device the Linux tests use) fetches each one through the control device "\\.\KoraxRelay",
 * answers it, and fetches the next in the same call (relay_protocol.h). The program sees the real
 * CreateFileA, DeviceIoControl, ReadFile and WriteFile of a driver.
 *
 * Without a relay attached an open fails as on a machine without the driver (last error 2); when the
 * relay goes away, every request it holds or would receive fails (last error 1167); a request the
 * relay leaves unanswered for REQUEST_SECONDS fails (last error 121): nothing waits for ever. */
#include <ddk/wdm.h>

#include "error_status.h"
#include "relay_protocol.h"

#define DEVICE_TYPE_KORAX FILE_DEVICE_UNKNOWN
#define MAX_DEVICES 31
#define REQUEST_SECONDS 30

typedef struct device_state {
  BOOLEAN control;
  BOOLEAN linked; /* its name exists: the relay serves it */
  char name[16];  /* without "\\.\" */
} device_state;

/* Every list and the relay's file, under one lock. */
static KSPIN_LOCK lock;
static LIST_ENTRY queued;    /* program requests not yet fetched */
static LIST_ENTRY fetched;   /* program requests the relay is answering */
static LIST_ENTRY exchanges; /* the relay's calls waiting for a request */
static PFILE_OBJECT relay;
static ULONG next_id;
static PDRIVER_OBJECT the_driver;
/* Seconds counted by the sweep timer (the shared tick counters of the kernel are not mapped where
 * Wine runs drivers). */
static KTIMER sweep_timer;
static KDPC sweep_dpc;
static ULONG seconds;

static void link_served(const char (*names)[16], ULONG count);
static void unlink_all(void);

#define IRP_ID(irp) ((irp)->Tail.Overlay.DriverContext[0])
#define IRP_SINCE(irp) ((irp)->Tail.Overlay.DriverContext[1])
#define IRP_LINK(irp) (&(irp)->Tail.Overlay.ListEntry)

static NTSTATUS finish(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

/* ---- Queues with cancellation --------------------------------------------------------------- */

static VOID cancel(PDEVICE_OBJECT device, PIRP irp) {
  KIRQL irql;
  (void)device;
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KeAcquireSpinLock(&lock, &irql);
  RemoveEntryList(IRP_LINK(irp));
  InitializeListHead(IRP_LINK(irp));
  KeReleaseSpinLock(&lock, irql);
  finish(irp, STATUS_CANCELLED, 0);
}

/* Holds `irp` in `list` (the lock held). FALSE when it was cancelled before it could be held: it
 * is then in no list and the caller completes it. */
static BOOLEAN hold(LIST_ENTRY* list, PIRP irp) {
  IoMarkIrpPending(irp);
  InsertTailList(list, IRP_LINK(irp));
  IoSetCancelRoutine(irp, cancel);
  if (!irp->Cancel || IoSetCancelRoutine(irp, NULL) == NULL) return TRUE;
  RemoveEntryList(IRP_LINK(irp));
  InitializeListHead(IRP_LINK(irp));
  return FALSE;
}

/* Takes `irp` out of its list (the lock held); NULL when its cancellation is under way (the cancel
 * routine then completes it). */
static PIRP take(PIRP irp) {
  RemoveEntryList(IRP_LINK(irp));
  InitializeListHead(IRP_LINK(irp));
  if (IoSetCancelRoutine(irp, NULL) == NULL) return NULL;
  return irp;
}

static PIRP take_first(LIST_ENTRY* list) {
  while (!IsListEmpty(list)) {
    PIRP irp = take(CONTAINING_RECORD(list->Flink, IRP, Tail.Overlay.ListEntry));
    if (irp != NULL) return irp;
  }
  return NULL;
}

/* Moves every held request of `list` to `out` (the lock held). */
static void take_all(LIST_ENTRY* list, LIST_ENTRY* out) {
  PIRP irp;
  while ((irp = take_first(list)) != NULL) InsertTailList(out, IRP_LINK(irp));
}

static void fail_all(LIST_ENTRY* list, NTSTATUS status) {
  while (!IsListEmpty(list)) {
    PLIST_ENTRY entry = RemoveHeadList(list);
    finish(CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry), status, 0);
  }
}

/* Moves the requests of `list` older than REQUEST_SECONDS to `out` (the lock held). */
static void take_expired(LIST_ENTRY* list, LIST_ENTRY* out) {
  PLIST_ENTRY entry = list->Flink;
  while (entry != list) {
    PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    entry = entry->Flink;
    if (seconds - (ULONG)(ULONG_PTR)IRP_SINCE(irp) >= REQUEST_SECONDS && take(irp) != NULL)
      InsertTailList(out, IRP_LINK(irp));
  }
}

static VOID sweep(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2) {
  LIST_ENTRY expired;
  KIRQL irql;
  (void)dpc;
  (void)context;
  (void)argument1;
  (void)argument2;
  InitializeListHead(&expired);
  KeAcquireSpinLock(&lock, &irql);
  ++seconds;
  take_expired(&queued, &expired);
  take_expired(&fetched, &expired);
  KeReleaseSpinLock(&lock, irql);
  fail_all(&expired, STATUS_IO_TIMEOUT);
}

/* ---- A program request as the relay sees it ------------------------------------------------- */

static ULONG transfer_method(PIO_STACK_LOCATION stack) {
  return stack->Parameters.DeviceIoControl.IoControlCode & 3;
}

/* The caller's second buffer: the output of a device control, the buffer of a read or write. */
static void* second_buffer(PIRP irp) {
  if (irp->MdlAddress != NULL)
    return MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority);
  return irp->AssociatedIrp.SystemBuffer != NULL ? irp->AssociatedIrp.SystemBuffer
                                                 : irp->UserBuffer;
}

/* Fills the request header of a program request; its data bytes are `first` and `second`. */
static void describe(PIRP irp, korax_relay_request* request, const void** first,
                     const void** second) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  device_state* state = stack->DeviceObject->DeviceExtension;
  RtlZeroMemory(request, sizeof *request);
  RtlCopyMemory(request->name, state->name, sizeof request->name);
  request->id = (uint32_t)(ULONG_PTR)IRP_ID(irp);
  request->operation = stack->MajorFunction;
  request->file = (uint64_t)(ULONG_PTR)stack->FileObject;
  *first = *second = NULL;
  switch (stack->MajorFunction) {
    case IRP_MJ_DEVICE_CONTROL:
      request->code = stack->Parameters.DeviceIoControl.IoControlCode;
      request->in_length = stack->Parameters.DeviceIoControl.InputBufferLength;
      request->out_length = stack->Parameters.DeviceIoControl.OutputBufferLength;
      *first = irp->AssociatedIrp.SystemBuffer;
      if (transfer_method(stack) == METHOD_IN_DIRECT && request->out_length > 0) {
        request->out_follows = 1;
        *second = second_buffer(irp);
      }
      break;
    case IRP_MJ_READ:
      request->out_length = stack->Parameters.Read.Length;
      break;
    case IRP_MJ_WRITE:
      request->in_length = stack->Parameters.Write.Length;
      *first = second_buffer(irp);
      break;
  }
}

/* Writes `irp` as a request into the relay's exchange buffer (the lock held); returns the size
 * written, or 0 when it does not fit. */
static ULONG deliver(PIRP exchange, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(exchange);
  const ULONG room = stack->Parameters.DeviceIoControl.OutputBufferLength;
  korax_relay_request* request = exchange->AssociatedIrp.SystemBuffer;
  const void *first, *second;
  korax_relay_request header;
  ULONG size;
  describe(irp, &header, &first, &second);
  size = sizeof header + header.in_length + (header.out_follows ? header.out_length : 0);
  if (header.in_length > KORAX_RELAY_MAX_DATA || header.out_length > KORAX_RELAY_MAX_DATA ||
      size > room || (header.in_length > 0 && first == NULL) ||
      (header.out_follows && second == NULL))
    return 0;
  RtlCopyMemory(request, &header, sizeof header);
  if (header.in_length > 0) RtlCopyMemory(request + 1, first, header.in_length);
  if (header.out_follows)
    RtlCopyMemory((char*)(request + 1) + header.in_length, second, header.out_length);
  return size;
}

static NTSTATUS too_large(PIRP irp) {
  return finish(irp, korax_error_status(KORAX_ERROR_NO_SYSTEM_RESOURCES), 0);
}

/* Completes a fetched program request with the relay's answer and its `length` data bytes. */
static void answer(PIRP irp, const korax_relay_answer* reply, ULONG length) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG room = 0;
  void* out = NULL;
  if (stack->MajorFunction == IRP_MJ_READ) {
    room = stack->Parameters.Read.Length;
    out = second_buffer(irp);
  } else if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
    /* Also METHOD_IN_DIRECT: the caller's second buffer is locked in place as it is, and the
     * devices' drivers answer the requests that read into it there. */
    room = stack->Parameters.DeviceIoControl.OutputBufferLength;
    out = transfer_method(stack) == METHOD_BUFFERED ? irp->AssociatedIrp.SystemBuffer
                                                     : second_buffer(irp);
  }
  if (length > room) length = room;
  if (out != NULL && length > 0) RtlCopyMemory(out, reply + 1, length);
  finish(irp, reply->ok ? STATUS_SUCCESS : (NTSTATUS)korax_error_status(reply->error),
         reply->bytes);
}

/* ---- The program's side ------------------------------------------------------------------------ */

/* Hands `irp` to a waiting relay call, or queues it. */
static NTSTATUS relay_request(PIRP irp) {
  PIRP exchange;
  ULONG size;
  KIRQL irql;
  KeAcquireSpinLock(&lock, &irql);
  if (relay == NULL) {
    const BOOLEAN open = IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CREATE;
    KeReleaseSpinLock(&lock, irql);
    return finish(irp, korax_error_status(open ? 2 : KORAX_ERROR_NOT_CONNECTED), 0);
  }
  IRP_ID(irp) = (PVOID)(ULONG_PTR)++next_id;
  IRP_SINCE(irp) = (PVOID)(ULONG_PTR)seconds;
  exchange = take_first(&exchanges);
  if (exchange == NULL) {
    const BOOLEAN held = hold(&queued, irp);
    KeReleaseSpinLock(&lock, irql);
    return held ? STATUS_PENDING : finish(irp, STATUS_CANCELLED, 0);
  }
  size = deliver(exchange, irp);
  if (size == 0) {
    const BOOLEAN held = hold(&exchanges, exchange);
    KeReleaseSpinLock(&lock, irql);
    if (!held) finish(exchange, STATUS_CANCELLED, 0);
    return too_large(irp);
  }
  if (!hold(&fetched, irp)) {
    KeReleaseSpinLock(&lock, irql);
    finish(exchange, STATUS_SUCCESS, size); /* the relay's answer will find no one */
    return finish(irp, STATUS_CANCELLED, 0);
  }
  KeReleaseSpinLock(&lock, irql);
  finish(exchange, STATUS_SUCCESS, size);
  return STATUS_PENDING;
}

/* ---- The relay's side -------------------------------------------------------------------------- */

static PIRP find_fetched(uint32_t id) {
  PLIST_ENTRY entry;
  for (entry = fetched.Flink; entry != &fetched; entry = entry->Flink) {
    PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    if ((uint32_t)(ULONG_PTR)IRP_ID(irp) == id) return take(irp);
  }
  return NULL;
}

static NTSTATUS exchange(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG in_length = stack->Parameters.DeviceIoControl.InputBufferLength;
  PIRP answered = NULL, next;
  ULONG size;
  KIRQL irql;
  if (stack->FileObject != relay) return finish(irp, STATUS_ACCESS_DENIED, 0);
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(korax_relay_request))
    return finish(irp, STATUS_BUFFER_TOO_SMALL, 0);
  /* The answer's data sits in the buffer the next request is written to: answer first. */
  if (in_length >= sizeof(korax_relay_answer)) {
    const korax_relay_answer* reply = irp->AssociatedIrp.SystemBuffer;
    KeAcquireSpinLock(&lock, &irql);
    answered = find_fetched(reply->id);
    KeReleaseSpinLock(&lock, irql);
    if (answered != NULL) answer(answered, reply, in_length - sizeof *reply);
  }
  KeAcquireSpinLock(&lock, &irql);
  while ((next = take_first(&queued)) != NULL) {
    size = deliver(irp, next);
    if (size != 0 && hold(&fetched, next)) {
      KeReleaseSpinLock(&lock, irql);
      return finish(irp, STATUS_SUCCESS, size);
    }
    KeReleaseSpinLock(&lock, irql);
    if (size == 0)
      too_large(next);
    else
      finish(next, STATUS_CANCELLED, 0);
    KeAcquireSpinLock(&lock, &irql);
  }
  if (hold(&exchanges, irp)) {
    KeReleaseSpinLock(&lock, irql);
    return STATUS_PENDING;
  }
  KeReleaseSpinLock(&lock, irql);
  return finish(irp, STATUS_CANCELLED, 0);
}

/* ---- Dispatch ---------------------------------------------------------------------------------- */

static NTSTATUS attach_relay(PIRP irp, PFILE_OBJECT file) {
  KIRQL irql;
  NTSTATUS status = STATUS_SUCCESS;
  KeAcquireSpinLock(&lock, &irql);
  if (relay != NULL)
    status = STATUS_SHARING_VIOLATION;
  else
    relay = file;
  KeReleaseSpinLock(&lock, irql);
  return finish(irp, status, 0);
}

/* The relay is gone: everything it holds or would receive fails. */
static void detach_relay(PFILE_OBJECT file) {
  LIST_ENTRY failed;
  KIRQL irql;
  BOOLEAN attached;
  InitializeListHead(&failed);
  KeAcquireSpinLock(&lock, &irql);
  attached = relay == file;
  if (attached) {
    relay = NULL;
    take_all(&queued, &failed);
    take_all(&fetched, &failed);
    take_all(&exchanges, &failed);
  }
  KeReleaseSpinLock(&lock, irql);
  if (attached) unlink_all();
  fail_all(&failed, korax_error_status(KORAX_ERROR_NOT_CONNECTED));
}

/* The relay says which names it serves (16 bytes each); they exist from now on. */
static NTSTATUS served(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->FileObject != relay) return finish(irp, STATUS_SHARING_VIOLATION, 0);
  link_served(irp->AssociatedIrp.SystemBuffer,
              stack->Parameters.DeviceIoControl.InputBufferLength / 16);
  return finish(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS dispatch(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const device_state* state = device->DeviceExtension;
  if (!state->control) return relay_request(irp);
  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
      return attach_relay(irp, stack->FileObject);
    case IRP_MJ_CLOSE:
      detach_relay(stack->FileObject);
      return finish(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_DEVICE_CONTROL:
      if (stack->Parameters.DeviceIoControl.IoControlCode == KORAX_RELAY_EXCHANGE)
        return exchange(irp);
      if (stack->Parameters.DeviceIoControl.IoControlCode == KORAX_RELAY_ATTACHED)
        return served(irp);
      break;
  }
  return finish(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

/* ---- Devices ----------------------------------------------------------------------------------- */

static void wide(const char* text, WCHAR* out) {
  while ((*out++ = (WCHAR)(unsigned char)*text++) != 0) {
  }
}

static void dos_name(const char* name, WCHAR* text, UNICODE_STRING* out) {
  static const WCHAR prefix[] = L"\\DosDevices\\";
  RtlCopyMemory(text, prefix, sizeof prefix);
  wide(name, text + sizeof prefix / sizeof *prefix - 1);
  RtlInitUnicodeString(out, text);
}

/* Creates \Device\NAME, and the link \DosDevices\NAME for the control device. */
static NTSTATUS create_device(PDRIVER_OBJECT driver, const char* name, BOOLEAN control) {
  WCHAR device_text[48] = L"\\Device\\", link_text[48];
  UNICODE_STRING device_name, link_name;
  PDEVICE_OBJECT device;
  device_state* state;
  NTSTATUS status;
  wide(name, device_text + 8);
  RtlInitUnicodeString(&device_name, device_text);
  status = IoCreateDevice(driver, sizeof(device_state), &device_name, DEVICE_TYPE_KORAX, 0, FALSE,
                          &device);
  if (!NT_SUCCESS(status)) return status;
  device->Flags |= DO_BUFFERED_IO;
  state = device->DeviceExtension;
  state->control = control;
  state->linked = FALSE;
  RtlZeroMemory(state->name, sizeof state->name);
  RtlCopyMemory(state->name, name, strlen(name));
  if (!control) return STATUS_SUCCESS;
  dos_name(name, link_text, &link_name);
  status = IoCreateSymbolicLink(&link_name, &device_name);
  if (!NT_SUCCESS(status)) IoDeleteDevice(device);
  return status;
}

static BOOLEAN same_name(const char* a, const char* b) {
  int i;
  for (i = 0; i < 16 && a[i] == b[i]; ++i)
    if (a[i] == 0) return TRUE;
  return i == 16;
}

static void link_device(PDEVICE_OBJECT device, BOOLEAN create) {
  device_state* state = device->DeviceExtension;
  WCHAR device_text[48] = L"\\Device\\", link_text[48];
  UNICODE_STRING device_name, link_name;
  wide(state->name, device_text + 8);
  RtlInitUnicodeString(&device_name, device_text);
  dos_name(state->name, link_text, &link_name);
  if (create)
    state->linked = NT_SUCCESS(IoCreateSymbolicLink(&link_name, &device_name));
  else if (state->linked)
    IoDeleteSymbolicLink(&link_name);
  if (!create) state->linked = FALSE;
}

/* A KORAX name exists while the attached relay serves it, so that an open of any other fails as
 * where no driver or device is there (last error 2). (Wine does not wait for the driver's answer
 * to an open, so a refused open could not say it.) */
static void link_served(const char (*names)[16], ULONG count) {
  PDEVICE_OBJECT device;
  ULONG i;
  for (device = the_driver->DeviceObject; device != NULL; device = device->NextDevice) {
    const device_state* state = device->DeviceExtension;
    if (state->control || state->linked) continue;
    for (i = 0; i < count; ++i)
      if (same_name(state->name, names[i])) link_device(device, TRUE);
  }
}

static void unlink_all(void) {
  PDEVICE_OBJECT device;
  for (device = the_driver->DeviceObject; device != NULL; device = device->NextDevice)
    if (!((device_state*)device->DeviceExtension)->control) link_device(device, FALSE);
}

static void device_names(char names[MAX_DEVICES][16], int* count) {
  static const char* const numbered[] = {"KORAXD", "KORAXU", "EZUSB-"};
  int n = 0, family, digit;
  RtlCopyMemory(names[n++], "KORAX", 6);
  for (family = 0; family < 3; ++family) {
    for (digit = family == 0 ? 1 : 0; digit <= 9; ++digit) {
      RtlZeroMemory(names[n], 16);
      RtlCopyMemory(names[n], numbered[family], 6);
      names[n][6] = (char)('0' + digit);
      ++n;
    }
  }
  *count = n;
}

static VOID unload(PDRIVER_OBJECT driver) {
  PDEVICE_OBJECT device = driver->DeviceObject;
  KeCancelTimer(&sweep_timer);
  WCHAR link_text[48];
  UNICODE_STRING link_name;
  dos_name("KoraxRelay", link_text, &link_name);
  IoDeleteSymbolicLink(&link_name);
  while (device != NULL) {
    PDEVICE_OBJECT next = device->NextDevice;
    IoDeleteDevice(device);
    device = next;
  }
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry) {
  char names[MAX_DEVICES][16];
  int count, i;
  NTSTATUS status;
  (void)registry;
  the_driver = driver;
  KeInitializeSpinLock(&lock);
  InitializeListHead(&queued);
  InitializeListHead(&fetched);
  InitializeListHead(&exchanges);
  KeInitializeTimerEx(&sweep_timer, NotificationTimer);
  KeInitializeDpc(&sweep_dpc, sweep, NULL);
  driver->MajorFunction[IRP_MJ_CREATE] = dispatch;
  driver->MajorFunction[IRP_MJ_CLOSE] = dispatch;
  driver->MajorFunction[IRP_MJ_READ] = dispatch;
  driver->MajorFunction[IRP_MJ_WRITE] = dispatch;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatch;
  driver->DriverUnload = unload;
  status = create_device(driver, "KoraxRelay", TRUE);
  device_names(names, &count);
  for (i = 0; NT_SUCCESS(status) && i < count; ++i) status = create_device(driver, names[i], FALSE);
  if (NT_SUCCESS(status)) {
    LARGE_INTEGER first;
    first.QuadPart = -10000000; /* one second from now */
    KeSetTimerEx(&sweep_timer, first, 1000, &sweep_dpc);
  } else {
    unload(driver);
  }
  return status;
}
