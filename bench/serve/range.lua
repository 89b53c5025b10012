-- Random 64 KiB ranges of the served file, each on a new connection.
local size = tonumber(os.getenv("BENCH_FILE_SIZE"))
local chunk = 65536
local counter = 0

function setup(thread)
  counter = counter + 1
  thread:set("seed", counter)
end

function init(args)
  math.randomseed(os.time() * 1000 + (seed or 0))
end

function request()
  local first = math.random(0, size - chunk)
  return wrk.format("GET", nil, {
    ["Range"] = "bytes=" .. first .. "-" .. (first + chunk - 1),
    ["Connection"] = "close",
  })
end
