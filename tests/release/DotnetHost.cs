// A .NET host of the released assembly, as scripts/check-release runs it on
// Mono: a screenshot of a window that does not exist must come back as the
// library's refusal, and the library loaded must be the one the check names.
using System;
using System.IO;
using System.Linq;
using Tarsel;

static class DotnetHost
{
    static int Main()
    {
        using (var service = new TarselService(1UL))
        {
            try
            {
                service.Screenshot();
                Console.WriteLine("dotnet-host: a screenshot of window 1");
                return 1;
            }
            catch (TarselException e)
            {
                string loaded = File.ReadAllLines("/proc/self/maps")
                                    .Select(line => line.Split(new[] { ' ' }, StringSplitOptions.RemoveEmptyEntries))
                                    .Where(fields => fields.Length >= 6 && fields[5].Contains("libtarsel.so"))
                                    .Select(fields => fields[5]).FirstOrDefault();
                Console.WriteLine($"dotnet-host: {e.Code} {e.Message} from {loaded}");
                return 0;
            }
        }
    }
}
