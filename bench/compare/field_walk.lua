return function()
    local head = nil
    for i = 0, 1000 - 1 do
        head = {value = i, next = head}
    end
    local total = 0
    for round = 0, 100 - 1 do
        local node = head
        while node ~= nil do
            total = total + node.value
            node = node.next
        end
    end
    return total
end
