// The binding's tests read its internal state: the delegates handed to the
// library and the registry of services.
using System.Runtime.CompilerServices;

[assembly: InternalsVisibleTo("TarselTests")]
