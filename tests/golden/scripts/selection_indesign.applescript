tell application id "com.adobe.InDesign"
    try
        set chosen to selection
        set total to count of chosen
        set lines to (total as text) & " items"
        repeat with index from 1 to total
            if index > 40 then exit repeat
            try
                set oneItem to item index of chosen
                try
                    set lines to lines & linefeed & (class of oneItem as text) & " " & (id of oneItem as text)
                on error
                    set lines to lines & linefeed & (class of oneItem as text)
                end try
            end try
        end repeat
        return lines
    end try
    return ""
end tell