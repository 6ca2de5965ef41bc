-- The bad mix: malformed JSON, bodies far over the limit, wrong or missing tokens, a foreign
-- Host, a web Origin. Every answer must be a 4xx; a 5xx or a 2xx is counted as a fault.
-- Environment: PARVOX_CONTROL_TOKEN.
local control = os.getenv("PARVOX_CONTROL_TOKEN")
local requests = {}
local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  c2xx, c4xx, c5xx, cother = 0, 0, 0, 0
  local c = { ["Authorization"] = "Bearer " .. control, ["Content-Type"] = "application/json" }
  local big = '{"channels":[{"name":"' .. string.rep("x", 200 * 1024) .. '","target":"echo"}]}'
  local huge = string.rep("{", 3 * 1024 * 1024)
  requests = {
    wrk.format("PUT", "/internal/channels", c, '{"channels": [{"name": "a", "target": '),
    wrk.format("PUT", "/internal/channels", c, '[1, 2, 3]'),
    wrk.format("PUT", "/internal/channels", c, '{"channels": [{"name": 7, "target": "echo"}]}'),
    wrk.format("PUT", "/internal/channels", c, big),
    wrk.format("PUT", "/internal/channels", c, huge),
    wrk.format("GET", "/internal/devices", { ["Authorization"] = "Bearer wrong-token" }),
    wrk.format("GET", "/internal/devices"),
    wrk.format("GET", "/internal/devices", { ["Authorization"] = "Bearer " .. control, ["Host"] = "evil.example:80" }),
    wrk.format("GET", "/internal/devices", { ["Authorization"] = "Bearer " .. control, ["Origin"] = "https://evil.example" }),
    wrk.format("POST", "/internal/devices/%ZZ/revoke", c),
    wrk.format("POST", "/v1/pair", { ["Content-Type"] = "application/json" }, '{"code": '),
    wrk.format("POST", "/v1/messages", { ["Authorization"] = "Bearer not-a-device", ["Content-Type"] = "application/json" }, '{"text":"x"}'),
    wrk.format("GET", "/v1/../../etc/passwd"),
    wrk.format("DELETE", "/internal/channels", c),
  }
end

local i = 0
function request()
  i = i + 1
  return requests[(i % #requests) + 1]
end

function response(status, headers, body)
  if status >= 200 and status < 300 then c2xx = c2xx + 1
  elseif status >= 400 and status < 500 then c4xx = c4xx + 1
  elseif status >= 500 then c5xx = c5xx + 1
  else cother = cother + 1 end
end

function done(summary, latency, requests)
  local t = { c2xx = 0, c4xx = 0, c5xx = 0, cother = 0 }
  for _, thread in ipairs(threads) do
    for k, _ in pairs(t) do t[k] = t[k] + (thread:get(k) or 0) end
  end
  io.write(string.format("bad-mix answers: 2xx %d, 4xx %d, 5xx %d, other %d\n", t.c2xx, t.c4xx, t.c5xx, t.cother))
end
